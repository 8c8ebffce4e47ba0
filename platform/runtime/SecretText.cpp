// Secret text: its own mapped pages, locked, not dumped, overwritten.
#include "platform/runtime/SecretText.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

namespace rt {

namespace {

// Single pages given back, wiped, kept for the next secret: a secret made
// and dropped on every key costs no system call.  (One thread uses it, and
// it is never destroyed: a secret that goes at exit may still give its page
// back.)
struct FreePage {
    char* data;
    bool locked;
};
class PagePool {
public:
    static std::size_t PageSize() {
        static const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        return page;
    }
    bool Take(FreePage& p) {
        if (pages_.empty()) return false;
        p = pages_.back();
        pages_.pop_back();
        return true;
    }
    bool Give(const FreePage& p) {
        if (pages_.size() >= 8) return false;
        pages_.push_back(p);
        return true;
    }

private:
    std::vector<FreePage> pages_;
};
PagePool& Pool() {
    static PagePool* pool = new PagePool;
    return *pool;
}

}  // namespace

void Wipe(std::string& s) {
    // The whole capacity, terminator included; explicit_bzero is never
    // optimised away.
    explicit_bzero(s.data(), s.capacity() + 1);
    s.clear();
}

void AppendWiping(std::string& s, char c) {
    if (s.size() == s.capacity()) {
        std::string grown;
        grown.reserve(s.capacity() * 2 + 16);
        grown.append(s);
        Wipe(s);
        s.swap(grown);
    }
    s.push_back(c);
}

SecretText::SecretText(SecretText&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)),
      locked_(std::exchange(other.locked_, false)) {}

SecretText& SecretText::operator=(const SecretText& other) {
    if (this != &other) Assign(other.View());
    return *this;
}

SecretText& SecretText::operator=(SecretText&& other) noexcept {
    if (this != &other) {
        Release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
        locked_ = std::exchange(other.locked_, false);
    }
    return *this;
}

SecretText::~SecretText() { Release(); }

void SecretText::Reserve(std::size_t bytes) {
    if (bytes <= capacity_) return;
    const std::size_t page = PagePool::PageSize();
    const std::size_t length = (bytes + page - 1) / page * page;
    FreePage taken{};
    char* fresh = nullptr;
    bool locked = false;
    if (length == page && Pool().Take(taken)) {
        fresh = taken.data;
        locked = taken.locked;
    } else {
        void* p = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
        // Kept out of swap where the limit on locked memory allows, out of
        // core dumps and out of a forked child always.
        locked = ::mlock(p, length) == 0;
        ::madvise(p, length, MADV_DONTDUMP);
        ::madvise(p, length, MADV_WIPEONFORK);
        fresh = static_cast<char*>(p);
    }
    if (size_) std::memcpy(fresh, data_, size_);
    const std::size_t size = size_;
    Release();
    data_ = fresh;
    size_ = size;
    capacity_ = length;
    locked_ = locked;
}

void SecretText::Release() {
    if (!data_) return;
    explicit_bzero(data_, capacity_);
    if (capacity_ != PagePool::PageSize() || !Pool().Give({data_, locked_})) {
        if (locked_) ::munlock(data_, capacity_);
        ::munmap(data_, capacity_);
    }
    data_ = nullptr;
    size_ = capacity_ = 0;
    locked_ = false;
}

void SecretText::Assign(std::string_view text) {
    Clear();
    Append(text);
}

void SecretText::Append(std::string_view text) {
    if (text.empty()) return;
    Reserve(size_ + text.size());
    std::memcpy(data_ + size_, text.data(), text.size());
    size_ += text.size();
}

void SecretText::Clear() {
    if (data_) explicit_bzero(data_, size_);
    size_ = 0;
}

bool SameSecret(const SecretText& a, const SecretText& b) {
    const std::string_view x = a.View(), y = b.View();
    const std::size_t n = std::max(x.size(), y.size());
    unsigned char differ = x.size() == y.size() ? 0 : 1;
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char cx = i < x.size() ? static_cast<unsigned char>(x[i]) : 0;
        const unsigned char cy = i < y.size() ? static_cast<unsigned char>(y[i]) : 0;
        differ |= static_cast<unsigned char>(cx ^ cy);
    }
    return differ == 0;
}

}  // namespace rt
