// The terminals on the standard descriptors, opened again once.
#ifndef QUIMBREL_TERMINAL_DESCRIPTOR_H
#define QUIMBREL_TERMINAL_DESCRIPTOR_H

// The descriptor through which the program reads or writes standard
// descriptor 'fd' (0, 1 or 2): its terminal opened again, on an open file
// description of its own that never waits in a read or a write, for a caller
// that waits with the stop signals unblocked (signals/waits.h); 'fd' itself
// when it is no terminal or its terminal cannot be opened again. Each one is
// opened at the first call, which main() makes at start, and lives as long
// as the program.
int withoutWaiting(int fd);

#endif
