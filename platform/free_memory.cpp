/*
 * Asks glibc's malloc, through malloc_trim(0), to release free heap memory.
 */
#include "platform/free_memory.h"

#include <malloc.h>

namespace qftp {

void ReturnFreedMemory() {
  malloc_trim(0);
}

}  // namespace qftp
