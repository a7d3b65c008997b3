// The keys that the line editor binds in libedit.
#include <array>
#include <string>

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
// delete back to the start of the word and of the line. ESC reaches libedit
// only in SEQUENCE_KEYS: KeySequences drops every other sequence whole.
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

void bind(EditLine* edit, const char* keys, const char* function) {
  el_set(edit, EL_BIND, keys, function, static_cast<const char*>(nullptr));
}

}  // namespace

void bindKeys(EditLine* edit) {
  for (const Binding& binding : CONTROL_KEYS) {
    bind(edit, binding.keys, binding.function);
  }
  for (const SequenceKey& key : SEQUENCE_KEYS) {
    const std::wstring sequence(key.sequence);
    el_wset(edit, EL_BIND, sequence.c_str(), key.function, static_cast<const wchar_t*>(nullptr));
  }
}
