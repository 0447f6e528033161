// The floor of the notice and profile case: the least a program can do to
// create, write and close COUNT notice files in NOTICE_DIR and look up COUNT
// profile names in PROFILE_DIR, one system call per step.
//
//   file_floor NOTICE_DIR PROFILE_DIR COUNT
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: file_floor NOTICE_DIR PROFILE_DIR COUNT\n");
    return 2;
  }
  std::string notices = std::string(argv[1]) + "/";
  std::string profiles = std::string(argv[2]) + "/";
  unsigned long count = std::strtoul(argv[3], nullptr, 10);
  const char text[] = "\x8C\xBB\x8D\xDD\x82\xCC\x83\x7C\x83\x43\x83\x93\x83\x67 = 1234\r\n";
  char name[32];
  unsigned long found = 0;
  for (unsigned long i = 1; i <= count; ++i) {
    std::snprintf(name, sizeof name, "U%07lu", i);
    struct stat st;
    if (stat((profiles + name + ".PRF").c_str(), &st) == 0) ++found;
    int fd = open((notices + name + ".MSG").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd < 0 || write(fd, text, sizeof text - 1) < 0 || close(fd) != 0) {
      std::perror("file_floor");
      return 1;
    }
  }
  return found > count ? 1 : 0;
}
