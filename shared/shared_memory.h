#pragma once
// System V shared memory that this process makes. The toolkit's X11 engine
// draws through such segments, and the kernel keeps one that nobody
// removed until reboot, also once every process has let go of it. The
// shmget and shmat of shared_memory.cpp, which the toolkit calls in place
// of the C library's, mark each private segment (IPC_PRIVATE) that this
// process made for removal as soon as it is attached: Linux keeps a marked
// segment usable, and lets the X server attach it, until its last holder
// detaches. So nothing is left behind, however the program ends, SIGKILL
// included. A segment with a key stays for the processes that look for it.

// Removes the segments that this process has made and not yet attached,
// once the calls in progress have noted theirs, and makes every later
// private shmget fail: for an end by a signal, which may come between the
// two calls. Safe in a signal handler.
void remove_unattached_shared_memory();
