// How much room a name has below the directory the launcher unpacks into, in plain integers: the launcher
// computes its bounds with these functions and the packer predicts them with the same ones, so the two
// cannot disagree about which names a bundle can unpack.
//
// The removal of a work directory searches every directory it visits as "DIRECTORY\*.*": a directory whose
// path leaves no room for those four bytes below the path limit could be made but never emptied. The
// extractor refuses such directories and the removal skips them, both by SEARCH_SUFFIX_LENGTH.
#ifndef COMMON_NAME_ROOM_H
#define COMMON_NAME_ROOM_H

enum NameRoom {
    PATH_LIMIT = 260,          // MAX_PATH: a full path and its terminator
    WORK_NAME_LENGTH = 6,      // "SPS" and three digits
    SEARCH_SUFFIX_LENGTH = 4   // "\*.*"
};

// Whether a work directory, and the removal's search pattern inside it, fit below a temporary path of
// `tempLength` bytes that ends in a separator.
static inline int TempPathHoldsWorkDirectory(int tempLength)
{
    return tempLength + WORK_NAME_LENGTH + SEARCH_SUFFIX_LENGTH < PATH_LIMIT;
}

// The length of the work directory's full path below a temporary path of `tempLength` bytes.
static inline int WorkDirectoryLength(int tempLength)
{
    return tempLength + WORK_NAME_LENGTH;
}

// The longest name whose full path below a directory of `directoryLength` bytes still fits: the
// directory, a backslash, the name and the terminator.
static inline int RoomForNamesBelow(int directoryLength)
{
    return PATH_LIMIT - 2 - directoryLength;
}

#endif
