#ifndef QUIMBREL_TERMINAL_DESCRIPTOR_H
#define QUIMBREL_TERMINAL_DESCRIPTOR_H

// What the program reads or writes standard descriptor 'fd' (0 to 2) through:
// its terminal opened again, once, at the first call (main() makes it at
// start), on a description of its own that never waits in a read or a write;
// 'fd' itself when it is no terminal or cannot be opened again.
int withoutWaiting(int fd);

#endif
