# Reference for the benchmark: prints exactly what quimbrel prints for the
# session "a\nq\n" (load database.txt, list all activities, quit and save),
# and copies the database to the file named by the variable `copy`, if set.
#
#   mawk -F'|' -v copy=copy.txt -f bench/listing.awk database.txt
#   mawk -F'|' -f bench/listing.awk database.txt      # the listing only
#
# It does no validation: it assumes a well-formed file such as the ones
# quimbrel-generate writes (a count line, then that many records of
# title|location|season|description|year|month, numbers without leading
# zeros), which quimbrel prints back unchanged.

BEGIN {
    FS = "|"
    season["s"] = "spring"
    season["u"] = "summer"
    season["f"] = "fall"
    season["w"] = "winter"

    menu = "\n-= Quimbrel =-\n\n" \
           "(A)ll - Display all activities\n" \
           "(S)pring - Show only spring activities\n" \
           "S(u)mmer - Show only summer activities\n" \
           "(F)all - Show only fall activities\n" \
           "(W)inter - Show only winter activities\n" \
           "(N)ew - Add new activity\n" \
           "(Q)uit and save changes\n\n"
    clear = ""
    for (i = 0; i < 100; i++) clear = clear "\n"
}

NR == 1 {
    n = $0 + 0
    printf "\nDatabase file found.\nLoading %d %s.\n", n, (n == 1 ? "entry" : "entries")
    printf "%s%s-= Activities =-\n", menu, clear
    if (copy != "") print > copy
    next
}

{
    printf "\nName:        %s\nLocation:    %s\nDescription: %s\nSeason:      %s\nLatest date: %s/%s\n", \
           $1, $2, $4, season[$3], $6, $5
    if (copy != "") print > copy
}

END {
    if (NR > 0) printf "%s%s", menu, clear
    if (copy != "") close(copy)
}
