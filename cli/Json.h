#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A small JSON writer for the command line's output. Strings are written as
// valid UTF-8: bytes that are not UTF-8 (file names may hold any bytes) come
// out as U+FFFD.
class JsonWriter {
  public:
    JsonWriter& beginObject();
    JsonWriter& endObject();
    JsonWriter& beginArray();
    JsonWriter& endArray();
    JsonWriter& key(const std::string& k);
    JsonWriter& value(const std::string& s);
    JsonWriter& value(const char* s) { return value(std::string(s)); }
    JsonWriter& value(std::uint64_t n);
    JsonWriter& value(std::int64_t n);
    JsonWriter& value(int n) { return value(static_cast<std::int64_t>(n)); }
    JsonWriter& value(bool b);
    JsonWriter& null();

    const std::string& str() const { return m_out; }
    static std::string quoted(const std::string& s);

  private:
    void separate();
    std::string m_out;
    std::vector<bool> m_first; // per open container: no element written yet
    bool m_afterKey = false;
};
