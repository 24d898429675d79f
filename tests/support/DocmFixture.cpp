/*
 * Runs the fixture script through python3 in a forked child, with no shell. The argument list is
 * the output path, the caller's options and an optional --text-out pair. ReadTextLines then reads
 * that text file back line by line.
 */
#include "tests/support/DocmFixture.h"

#include <fstream>
#include <stdexcept>

#include <sys/wait.h>
#include <unistd.h>

namespace testing_support {

void MakeDocm(const std::filesystem::path& out, const std::vector<std::string>& options,
              const std::filesystem::path& textOut)
{
    std::vector<std::string> args{"python3", TRELVANE_FIXTURE_SCRIPT, out.string()};
    args.insert(args.end(), options.begin(), options.end());
    if (!textOut.empty()) {
        args.push_back("--text-out");
        args.push_back(textOut.string());
    }
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    // execvp needs a null-terminated argv. The pointers stay valid because args is not changed
    // after they are taken.
    argv.push_back(nullptr);

    // Run without a shell, so that paths and options reach the script as they are.
    const pid_t child = fork();
    if (child == 0) {
        execvp(argv[0], argv.data());
        // If exec fails, the child leaves with status 127 through _exit, which skips the parent's
        // atexit handlers and stream flushes. The parent then sees a nonzero status and throws.
        _exit(127);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("make_docm.py failed for " + out.string());
}

std::vector<std::string> ReadTextLines(const std::filesystem::path& textOut)
{
    std::vector<std::string> lines;
    std::ifstream in(textOut);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

} // namespace testing_support
