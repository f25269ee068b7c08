#pragma once

#include <cstdint>
#include <functional>
#include <string>

// A temporary folder tree built by a test and removed when it goes.
class TempTree {
  public:
    TempTree();
    ~TempTree();
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    const std::string& root() const { return m_root; }
    std::string path(const std::string& relative) const { return m_root + "/" + relative; }

    // Creates the parent folders as needed. Answers the full path.
    std::string file(const std::string& relative, std::size_t size = 0);
    std::string folder(const std::string& relative);
    std::string link(const std::string& relative, const std::string& target);

    bool exists(const std::string& relative) const;

  private:
    std::string m_root;
};

// Runs `body` in a forked child that has dropped to an unprivileged user
// (nobody) and answers its exit status; 0 means success. When the process
// is not root, the child runs without dropping.
int runAsUnprivilegedChild(const std::function<int()>& body);
