// Text that must not outlive its use: kept out of swap and core dumps where
// the system allows, and overwritten whenever it changes or goes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace rt {

// Overwrites every byte s holds, its whole capacity (the inline buffer of a
// short string included), in a way no compiler drops, then empties s.
void Wipe(std::string& s);

// Appends c to s; when s has to grow, the buffer it leaves is wiped before it
// is freed, so that no copy of a part of s is left behind.
void AppendWiping(std::string& s, char c);

// A text held in memory of its own: pages locked into RAM (mlock; where the
// system refuses, they are still kept out of core dumps), overwritten before
// every change of the text, before they are given back and when the object
// goes.  Copies are of the same kind.
class SecretText {
public:
    SecretText() = default;
    explicit SecretText(std::string_view text) { Assign(text); }
    SecretText(const SecretText& other) { Assign(other.View()); }
    SecretText(SecretText&& other) noexcept;
    SecretText& operator=(const SecretText& other);
    SecretText& operator=(SecretText&& other) noexcept;
    ~SecretText();

    void Assign(std::string_view text);
    void Append(std::string_view text);
    void Clear();

    std::string_view View() const { return {data_ ? data_ : "", size_}; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // Whether the pages were locked into RAM (false also while nothing is held).
    bool Locked() const { return locked_; }
    // Where the text lies, for whoever checks that it was overwritten.
    const char* data() const { return data_; }

    friend bool operator==(const SecretText& a, std::string_view b) { return a.View() == b; }
    friend bool operator==(const SecretText& a, const SecretText& b) { return a.View() == b.View(); }

private:
    void Reserve(std::size_t bytes);
    void Release();

    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
    bool locked_ = false;
};

// Whether a and b hold the same bytes, in a time that depends on their
// lengths only, not on where they first differ.
bool SameSecret(const SecretText& a, const SecretText& b);

}  // namespace rt
