// What a reader of a file needs to know of in-place saves (the saves of
// file_replace.h that write through the file's own inode): the mark such a
// save leaves on a file it did not finish, and the guard under which a
// read never meets a save. Readers include this header only.
//
// The readers that take the guard, and so are refused a file a killed
// save left torn: fichier.lire, lireoctets, lignes, json.lire, csv.lire,
// the source of fichier.copier and fichier.deplacer, fichier.ajouter,
// es.ouvrir, the grid's CSV and JSON imports, and ftp's upload of a local
// file. Any other reader (another program, a picture or a design read by
// its path) sees whatever the file holds.
#pragma once

#include <cerrno>
#include <cstdint>
#include <string>

namespace varno {

// errno of a read refused because the file carries the mark of an
// in-place save that did not finish; errnoText words it with the path of
// the aside copy that holds the old content.
inline constexpr int kSaveInterrupted = EUCLEAN;

// Starts a read of the file open as fd. True: from now until fd is closed
// the descriptor holds a shared lock on the file (flock), which every
// in-place save takes exclusively before it overwrites a byte, so that
// nothing read through fd was written by a save that had not finished:
// every byte read comes from one whole content. A save that is running is
// waited for, up to the patience (setSavePatience). False, with errno set:
// kSaveInterrupted when the file carries the mark of a save killed
// half-way (its bytes may be torn), EBUSY when the lock is still held by
// someone else after the wait. On a file system that keeps no locks no
// save runs in place (it cannot lock either), and only the mark is read.
bool beginRead(int fd);

// The aside copy named by this thread's last refusal with
// kSaveInterrupted (in the folder the refused file was opened in), and
// the French cause that names it. The copy's name comes from the file's
// mark, which anyone who may write the file can forge: both are made of
// displayable characters only, on one line.
const std::string& interruptedSaveCopy();
std::string interruptedSaveCause();

// How long, in milliseconds, an in-place save waits for the file's lock
// (another save, a reader) before it fails with EBUSY, and a reader waits
// for a save: 10 seconds. Anyone who may open a file can hold a lock on
// it, so every wait is bounded.
void setSavePatience(int milliseconds);

// The saver's side of the mark (file_replace_in_place.cpp).
namespace save_mark {

// Takes a lock of kind `op` (LOCK_SH, LOCK_EX) on the open file, waiting
// at most the patience for whoever holds one; false with errno EBUSY.
bool lockWithinPatience(int fd, int op);

enum class Mark {
  None,     // no mark: the file holds what its last writer wrote
  Ours,     // a save that did not finish: the file's bytes may be torn
  Foreign,  // the attribute holds something of no form of ours: it says nothing
};

// What a mark of ours says: the aside copy's name, and the folder it was
// made in (0, 0 when the mark does not say).
struct MarkText {
  std::uint64_t dirDev = 0, dirIno = 0;
  std::string copy;
};

// Reads the mark of the file open as fd.
Mark readMark(int fd, MarkText& m);
// Marks the file open as fd as being saved, its old content in the copy
// named `copy` in the folder open as dirFd.
bool writeMark(int fd, int dirFd, const std::string& copy);
bool removeMark(int fd);

}  // namespace save_mark

}  // namespace varno
