// The few value types the whole core is built on: a reference to text that
// someone else owns, and a growable array of plain values. They stand in
// for the standard containers, whose headers alone cost more to compile
// than the core, and which are slow without optimisation.
#pragma once

// The C library's few types and functions that the core uses, with no
// header included: the C headers cost more to compile than some of the
// core's sources, and MSVC finds them only through INCLUDE. GCC and Clang
// know the functions as builtins. The types and declarations are the ones
// the headers define, so that a file may include both.
#if defined(__GNUC__) || defined(__clang__)
typedef decltype(sizeof 0) size_t;
typedef __UINT8_TYPE__ uint8_t;
typedef __UINT32_TYPE__ uint32_t;
typedef __INT32_TYPE__ int32_t;
// `vorn_abi.h` then takes these instead of including the headers.
#define VORN_ABI_TYPES_DECLARED 1
#define VORN_C_FUNCTION(name) __builtin_##name
#elif defined(_MSC_VER)
// MSVC: declared as its C runtime's headers declare them (vcruntime.h,
// stdint.h, corecrt_malloc.h, vcruntime_string.h, string.h), so that the
// core needs no include path, and so no INCLUDE, LIB or Windows SDK. The
// calling convention is spelled out, since /Gz or /Gr change the default;
// under /MD (`_DLL`) the allocation functions are imported from the C
// runtime's DLL, as the headers' `_ACRTIMP` says, while the others are
// intrinsics that the headers declare plainly.
typedef decltype(sizeof 0) size_t;  // unsigned __int64 on 64-bit targets, unsigned int on x86
typedef unsigned char uint8_t;
typedef unsigned int uint32_t;
typedef int int32_t;
#define VORN_ABI_TYPES_DECLARED 1
#ifdef _DLL
#define VORN_CRT_IMPORT __declspec(dllimport)
#else
#define VORN_CRT_IMPORT
#endif
extern "C" {
VORN_CRT_IMPORT void* __cdecl malloc(size_t size);
VORN_CRT_IMPORT void* __cdecl realloc(void* block, size_t size);
VORN_CRT_IMPORT void __cdecl free(void* block);
int __cdecl memcmp(const void* a, const void* b, size_t size);
void* __cdecl memcpy(void* to, const void* from, size_t size);
void* __cdecl memset(void* to, int value, size_t size);
size_t __cdecl strlen(const char* s);
}
#undef VORN_CRT_IMPORT
#define VORN_C_FUNCTION(name) ::name
#else
// Another compiler, with its C headers.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#define VORN_C_FUNCTION(name) ::name
#endif

// Placement construction, without the header that declares the standard
// form.
struct vorn_place {};
inline void* operator new(size_t, vorn_place, void* p) noexcept { return p; }
inline void operator delete(void*, vorn_place, void*) noexcept {}

namespace vorn {

// The C functions, through the builtins where there are some.
namespace c {
inline void* malloc(size_t n) { return VORN_C_FUNCTION(malloc)(n); }
inline void* realloc(void* p, size_t n) { return VORN_C_FUNCTION(realloc)(p, n); }
inline void free(void* p) { VORN_C_FUNCTION(free)(p); }
inline void* memcpy(void* to, const void* from, size_t n) {
  return VORN_C_FUNCTION(memcpy)(to, from, n);
}
inline int memcmp(const void* a, const void* b, size_t n) {
  return VORN_C_FUNCTION(memcmp)(a, b, n);
}
inline void* memset(void* p, int value, size_t n) { return VORN_C_FUNCTION(memset)(p, value, n); }
inline size_t strlen(const char* s) { return VORN_C_FUNCTION(strlen)(s); }
}  // namespace c

constexpr uint32_t u32_max = 0xFFFFFFFFu;
constexpr size_t size_max = static_cast<size_t>(-1);

// Text owned elsewhere: the input's text buffer, a fixed text of the
// program, or a buffer of the caller's.
struct text {
  const char* data = nullptr;
  uint32_t size = 0;

  constexpr text() = default;
  constexpr text(const char* d, uint32_t n) : data(d), size(n) {}
  // A NUL-terminated fixed text.
  text(const char* s) : data(s), size(static_cast<uint32_t>(c::strlen(s))) {}  // NOLINT

  bool empty() const { return size == 0; }
  char operator[](uint32_t i) const { return data[i]; }
  bool operator==(text o) const {
    return size == o.size && (size == 0 || c::memcmp(data, o.data, size) == 0);
  }
  bool operator!=(text o) const { return !(*this == o); }
  bool starts_with(text p) const { return size >= p.size && text(data, p.size) == p; }
  text sub(uint32_t begin, uint32_t end) const { return text(data + begin, end - begin); }
};

// A growable array of trivially copyable values. A failed allocation
// leaves the array as it was and sets `failed`, which its owner checks:
// nothing in the core throws.
template <typename T>
class vec {
 public:
  vec() = default;
  vec(const vec&) = delete;
  vec& operator=(const vec&) = delete;
  vec(vec&& o) noexcept : data_(o.data_), size_(o.size_), cap_(o.cap_), failed_(o.failed_) {
    o.data_ = nullptr;
    o.size_ = o.cap_ = 0;
  }
  vec& operator=(vec&& o) noexcept {
    if (this != &o) {
      c::free(data_);
      data_ = o.data_;
      size_ = o.size_;
      cap_ = o.cap_;
      failed_ = o.failed_;
      o.data_ = nullptr;
      o.size_ = o.cap_ = 0;
    }
    return *this;
  }
  ~vec() { c::free(data_); }

  bool reserve(size_t n) {
    if (n <= cap_) return true;
    size_t cap = cap_ < 8 ? 8 : cap_;
    while (cap < n) cap *= 2;
    if (cap > u32_max || cap > size_max / sizeof(T)) return fail();
    void* p = c::realloc(data_, cap * sizeof(T));
    if (!p) return fail();
    data_ = static_cast<T*>(p);
    cap_ = static_cast<uint32_t>(cap);
    return true;
  }
  bool push(const T& v) {
    if (size_ == cap_ && !reserve(size_t(size_) + 1)) return false;
    data_[size_++] = v;
    return true;
  }
  bool append(const T* p, size_t n) {
    if (n == 0) return true;
    if (!reserve(size_t(size_) + n)) return false;
    c::memcpy(data_ + size_, p, n * sizeof(T));
    size_ += static_cast<uint32_t>(n);
    return true;
  }
  void pop() { --size_; }
  void clear() { size_ = 0; }
  void shrink(uint32_t n) { size_ = n; }

  uint32_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  bool failed() const { return failed_; }
  T* data() { return data_; }
  const T* data() const { return data_; }
  T& operator[](uint32_t i) { return data_[i]; }
  const T& operator[](uint32_t i) const { return data_[i]; }
  T& back() { return data_[size_ - 1]; }
  T* begin() { return data_; }
  T* end() { return data_ + size_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }

 private:
  bool fail() {
    failed_ = true;
    return false;
  }

  T* data_ = nullptr;
  uint32_t size_ = 0;
  uint32_t cap_ = 0;
  bool failed_ = false;
};

// Text being built: messages, generated names, output runs.
class text_buffer {
 public:
  text_buffer& add(text t) {
    chars_.append(t.data, t.size);
    return *this;
  }
  text_buffer& add(char c) {
    chars_.push(c);
    return *this;
  }
  text_buffer& add_number(uint32_t v) {
    char digits[10];
    int n = 0;
    do {
      digits[n++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v != 0);
    while (n > 0) add(digits[--n]);
    return *this;
  }
  text view() const { return text(chars_.data(), chars_.size()); }
  uint32_t size() const { return chars_.size(); }
  bool failed() const { return chars_.failed(); }
  void clear() { chars_.clear(); }
  void shrink(uint32_t n) { chars_.shrink(n); }

 private:
  vec<char> chars_;
};

}  // namespace vorn
