// The removal of a work directory searches every directory it visits as "DIRECTORY\*.*": a directory whose
// path leaves no room for those four bytes below MAX_PATH could be made but never emptied. The extractor
// refuses such directories and the removal skips them, both by this length.
#ifndef COMMON_SEARCH_SUFFIX_H
#define COMMON_SEARCH_SUFFIX_H

#define SEARCH_SUFFIX_LENGTH 4  // "\*.*"

#endif
