#pragma once

// Internal to net/ (and its tests): where the files of discarded bodies go to be freed.

namespace tarnwick::net_internal {

// Frees the file open at fd, a discarded body's temporary file that no longer has a name: cuts
// it to nothing and closes it on a thread of the process's own, so that neither a stop nor a
// failed transfer waits for the file system. The last close of a large file whose data has
// reached the disk can take most of a second a gigabyte (ext4 that discards freed blocks at
// once), and six transfers may each hold a gigabyte when a stop comes. The data is freed even
// while something else still holds the file open. The thread is started for the files handed
// over and ends once none is left; where it cannot be started the file is freed at once. Takes
// fd over; any thread.
void ReleaseFile(int fd);

// Waits until every file handed over so far has been freed. Any thread but the releaser's; not
// while the releases are held.
void WaitForReleases();

// While held, the files handed over are kept, not freed, until the hold is lifted (for tests
// that show what waits for the freeing and what does not). Any thread.
void HoldReleases(bool held);

}  // namespace tarnwick::net_internal
