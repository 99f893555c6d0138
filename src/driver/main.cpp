#include "driver/run.hpp"

#ifdef _WIN32
#include <string>
#include <vector>

#include "platform/system.hpp"

// Windows gives the words in UTF-16 to wmain, whatever its code page; the
// program takes them, and every name, as UTF-8.
int wmain(int argc, wchar_t** argv) {
  const std::vector<std::string> words = dorvask::platform::utf8_arguments(argc, argv);
  std::vector<const char*> pointers;
  for (const std::string& word : words) pointers.push_back(word.c_str());
  pointers.push_back(nullptr);
  return dorvask::run_dorvask(argc, pointers.data());
}
#else
int main(int argc, char** argv) { return dorvask::run_dorvask(argc, argv); }
#endif
