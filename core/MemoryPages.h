#pragma once

// A long log passes through memory once: bytes read and already used, and
// buffers already copied on, are given back as the pass goes, so its peak is
// little more than what it publishes; afterwards the heap's free memory goes
// back too, so a big cycle leaves no lasting footprint.

// Gives the memory pages that lie wholly inside [begin, end) back to the
// system. What they held is gone (they read as zeros): only for bytes that
// are never read again. Does nothing where the system has no such call.
void DiscardPages(char *begin, char *end);

// Gives the heap's free memory back to the system (glibc's malloc_trim), for
// after a cycle that used much of it.
void ReturnFreeMemory();
