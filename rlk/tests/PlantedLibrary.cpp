// A library someone planted under the name of a library a program of the post needs: when a
// program loads it, it leaves a mark (the file named by PLANTED_MARKER) and ends the program.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

__attribute__((constructor)) static void PlantedLibraryLoaded() {
  if (const char* marker = std::getenv("PLANTED_MARKER")) {
    int fd = ::open(marker, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd >= 0) ::close(fd);
  }
  ::_exit(42);
}
