// The keys that the line editor binds in libedit.
#include <array>
#include <cwctype>
#include <string>
#include <string_view>

#include "terminal/lineEditorState.h"

namespace {

struct Binding {
  const char* keys;
  const char* function;
};

// What each control key does. Only the keys that the manual lists do
// something: every other one is bound to nothing (ed-ignore), so that no key
// reaches a function of libedit's that the manual does not name, such as its
// search of the history or its count. Some of these libedit leaves to the
// terminal's settings, or to a completion that the program has none of: Tab
// is typed as itself, as in the terminal's own line mode; Ctrl-W and Ctrl-U
// delete back to the start of the word and of the line. ESC, which begins the
// sequences below, is left as it is.
constexpr std::array<Binding, 31> CONTROL_KEYS = {{
    {"^@", "ed-ignore"},         {"^A", "ed-move-to-beg"},    {"^B", "ed-prev-char"},
    {"^C", "ed-ignore"},         {"^D", "em-delete-or-list"}, {"^E", "ed-move-to-end"},
    {"^F", "ed-next-char"},      {"^G", "ed-ignore"},         {"^H", "em-delete-prev-char"},
    {"^I", "ed-insert"},         {"^J", "ed-newline"},        {"^K", "ed-kill-line"},
    {"^L", "ed-clear-screen"},   {"^M", "ed-newline"},        {"^N", "ed-next-history"},
    {"^O", "ed-ignore"},         {"^P", "ed-prev-history"},   {"^Q", "ed-ignore"},
    {"^R", "ed-redisplay"},      {"^S", "ed-ignore"},         {"^T", "ed-transpose-chars"},
    {"^U", "vi-kill-line-prev"}, {"^V", "ed-quoted-insert"},  {"^W", "ed-delete-prev-word"},
    {"^X", "ed-ignore"},         {"^Y", "em-yank"},           {"^Z", "ed-ignore"},
    {"^\\", "ed-ignore"},        {"^]", "ed-ignore"},         {"^^", "ed-ignore"},
    {"^_", "ed-ignore"},
}};

// The characters after ESC that make one of the editor's keys: a word back
// and on, deleted after and before the cursor, its case changed, and the
// sequences of the function keys it uses. Every other ESC sequence of
// libedit's (its own command line on Esc x, a count on Esc and a digit, a
// search of the history, the mark) is removed; KeySequences drops those keys
// before libedit sees them, too.
constexpr std::string_view AFTER_ESCAPE = "bfdulc\b\177[O";

// The sequences that the common terminals send for Home, End and Delete, bound
// whatever the terminfo entry says, and the arrows and word keys, which
// libedit binds to what their names say.
constexpr std::array<Binding, 25> BINDINGS = {{
    {"\033b", "ed-prev-word"},          {"\033f", "em-next-word"},         {"\033d", "em-delete-next-word"},
    {"\033u", "em-upper-case"},         {"\033l", "em-lower-case"},        {"\033c", "em-capitol-case"},
    {"\033^H", "ed-delete-prev-word"},  {"\033^?", "ed-delete-prev-word"}, {"\033[A", "ed-prev-history"},
    {"\033[B", "ed-next-history"},      {"\033[C", "ed-next-char"},        {"\033[D", "ed-prev-char"},
    {"\033OA", "ed-prev-history"},      {"\033OB", "ed-next-history"},     {"\033OC", "ed-next-char"},
    {"\033OD", "ed-prev-char"},         {"\033[H", "ed-move-to-beg"},      {"\033OH", "ed-move-to-beg"},
    {"\033[1~", "ed-move-to-beg"},      {"\033[7~", "ed-move-to-beg"},     {"\033[F", "ed-move-to-end"},
    {"\033OF", "ed-move-to-end"},       {"\033[4~", "ed-move-to-end"},     {"\033[8~", "ed-move-to-end"},
    {"\033[3~", "ed-delete-next-char"},
}};

void bind(EditLine* edit, const char* keys, const char* function) {
  el_set(edit, EL_BIND, keys, function, static_cast<const char*>(nullptr));
}

}  // namespace

void bindKeys(EditLine* edit) {
  for (const Binding& binding : CONTROL_KEYS) {
    bind(edit, binding.keys, binding.function);
  }
  // Digits are typed as themselves, never a count (ed-digit).
  for (char digit = '0'; digit <= '9'; ++digit) {
    const std::array<char, 2> key = {digit, '\0'};
    bind(edit, key.data(), "ed-insert");
  }
  // Characters beyond ASCII that are no printable ones (C1 controls) reach
  // libedit only as stand-ins (KeyDecoder); bound to nothing all the same.
  for (wchar_t wide = 0x80; wide <= 0xFF; ++wide) {
    if (std::iswprint(static_cast<wint_t>(wide)) == 0) {
      const std::array<wchar_t, 2> key = {wide, L'\0'};
      el_wset(edit, EL_BIND, key.data(), L"ed-ignore", static_cast<const wchar_t*>(nullptr));
    }
  }
  for (int after = 1; after < 0x80; ++after) {
    if (AFTER_ESCAPE.find(static_cast<char>(after)) != std::string_view::npos) {
      continue;
    }
    // In libedit's notation, where "^" and "\\" escape the next character.
    std::string key = "\033";
    if (after == '^' || after == '\\') {
      key += '\\';
    }
    key += static_cast<char>(after);
    el_set(edit, EL_BIND, "-r", key.c_str(), static_cast<const char*>(nullptr));
  }
  for (const Binding& binding : BINDINGS) {
    bind(edit, binding.keys, binding.function);
  }
}
