// The launcher's C++ allocations come from one static arena that is never
// given back: the process lives for one launch, and a general allocator's
// work (musl's maps and unmaps a region for each size class it touches)
// costs a start more than everything the launcher computes. Its pages are
// touched only as far as they are used; what does not fit goes to malloc.
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

alignas(std::max_align_t) char s_arena[256 * 1024];
std::size_t s_used = 0;

bool inArena(const void* p) {
    return static_cast<const char*>(p) >= s_arena &&
           static_cast<const char*>(p) < s_arena + sizeof s_arena;
}

void* allocate(std::size_t size) noexcept {
    constexpr std::size_t Align = alignof(std::max_align_t);
    const std::size_t rounded = (size + Align - 1) & ~(Align - 1);
    if (rounded >= size && rounded <= sizeof s_arena - s_used) {
        void* p = s_arena + s_used;
        s_used += rounded;
        return p;
    }
    return std::malloc(size ? size : 1);
}

void release(void* p) noexcept {
    if (p && !inArena(p)) std::free(p);
}

void* allocateOrThrow(std::size_t size) {
    void* p = allocate(size);
    if (!p) throw std::bad_alloc();
    return p;
}

}  // namespace

void* operator new(std::size_t size) { return allocateOrThrow(size); }
void* operator new[](std::size_t size) { return allocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
