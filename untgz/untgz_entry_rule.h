/*
 * Where the entries of one archive may be written, judged on the entry's
 * normalised name (backslashes as "/", runs of slashes as one, no leading
 * slash), that is relative to the destination prefix. The caller of an
 * extraction chooses the rule; an entry that breaks it stops the extraction
 * before anything is written for it.
 */
#ifndef UNTGZ_UNTGZ_ENTRY_RULE_H
#define UNTGZ_UNTGZ_ENTRY_RULE_H

/* Longest folder name a rule can require. */
#define UNTGZ_RULE_FOLDER_SIZE 32

/* A fixed underlying type: a caller may pass any int, which Untar refuses. */
enum t_untgz_entry_rule : int {
    /* Anywhere below the destination (the shell's extraction). */
    UNTGZ_ENTRY_ANY = 0,
    /* Only the named folder and what lies below it: a country's archive,
       whose entries all belong to "<cid>/". */
    UNTGZ_ENTRY_UNDER_FOLDER = 1,
    /* Nowhere in a country folder (a name of three digits) nor in a "TEMP_"
       or "OLD_" folder: an archive of the common files, extracted straight
       into the cartography's "MAPPE/" beside the countries. */
    UNTGZ_ENTRY_COMMON = 2
};

#endif /* UNTGZ_UNTGZ_ENTRY_RULE_H */
