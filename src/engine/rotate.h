// The length check of the new user file and the rotation of the files.
#ifndef DRAVELOK_ENGINE_ROTATE_H_
#define DRAVELOK_ENGINE_ROTATE_H_

/// Flushes USER.TMP, gives it the owner of USER.BBS and checks that it
/// holds rewritten_count whole records; outside test mode then rotates
/// USER.BBS -> USER.BAK and USER.TMP -> USER.BBS. Returns 0 when the new
/// file is in force (or, in test mode, accepted), 3 when its length is
/// wrong (the old file stays in force), 4 when a rename failed (the old
/// file is put back in force where that is possible).
int check_and_rotate();

#endif  // DRAVELOK_ENGINE_ROTATE_H_
