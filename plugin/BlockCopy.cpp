#include "BlockCopy.h"

#include <cstdint>
#include <type_traits>

// The copy is one string move in a routine of our own with no stack frame,
// so a fault inside it can be resumed at its failure exit by moving the
// instruction pointer alone. The callee-saved index registers are kept in
// scratch registers (64-bit) or on the stack (32-bit, popped by both exits).
extern "C" {
int OrvaBlockCopy(void* destination, const void* source, size_t bytes);
extern const char OrvaBlockCopyMove[], OrvaBlockCopyMoved[], OrvaBlockCopyFailed[];
}

#if defined(__x86_64__)
asm(R"(
    .text
    .globl OrvaBlockCopy
    .globl OrvaBlockCopyMove
    .globl OrvaBlockCopyMoved
    .globl OrvaBlockCopyFailed
OrvaBlockCopy:
    mov %rdi, %r9
    mov %rsi, %r10
    mov %rcx, %rdi
    mov %rdx, %rsi
    mov %r8, %rcx
    cld
OrvaBlockCopyMove:
    rep movsb
OrvaBlockCopyMoved:
    mov $1, %eax
    mov %r9, %rdi
    mov %r10, %rsi
    ret
OrvaBlockCopyFailed:
    xor %eax, %eax
    mov %r9, %rdi
    mov %r10, %rsi
    ret
)");
#elif defined(__i386__)
asm(R"(
    .text
    .globl _OrvaBlockCopy
    .globl _OrvaBlockCopyMove
    .globl _OrvaBlockCopyMoved
    .globl _OrvaBlockCopyFailed
_OrvaBlockCopy:
    push %esi
    push %edi
    mov 12(%esp), %edi
    mov 16(%esp), %esi
    mov 20(%esp), %ecx
    cld
_OrvaBlockCopyMove:
    rep movsb
_OrvaBlockCopyMoved:
    mov $1, %eax
    pop %edi
    pop %esi
    ret
_OrvaBlockCopyFailed:
    xor %eax, %eax
    pop %edi
    pop %esi
    ret
)");
#else
#error "the guarded block copy is written for x86 and x86-64"
#endif

namespace {

thread_local DWORD guardedCode = 0;

LONG CALLBACK ResumeFailedCopy(EXCEPTION_POINTERS* e) {
  if (!guardedCode || e->ExceptionRecord->ExceptionCode != guardedCode) return EXCEPTION_CONTINUE_SEARCH;
#if defined(__x86_64__)
  auto& ip = e->ContextRecord->Rip;
#else
  auto& ip = e->ContextRecord->Eip;
#endif
  using Ip = std::remove_reference_t<decltype(ip)>;
  // Only a fault of the move itself: the instruction pointer stays on it.
  if (ip != static_cast<Ip>(reinterpret_cast<uintptr_t>(OrvaBlockCopyMove))) return EXCEPTION_CONTINUE_SEARCH;
  ip = static_cast<Ip>(reinterpret_cast<uintptr_t>(OrvaBlockCopyFailed));
  return EXCEPTION_CONTINUE_EXECUTION;
}

}  // namespace

bool CopyGuarded(void* destination, const void* source, size_t bytes, DWORD faultCode) {
  if (bytes == 0) return true;
  // Present only around the copy: the plug-in may be unloaded at any time
  // after, and a handler must not outlive its code.
  PVOID handler = AddVectoredExceptionHandler(1, ResumeFailedCopy);
  if (!handler) return false;
  guardedCode = faultCode;
  const bool copied = OrvaBlockCopy(destination, source, bytes) != 0;
  guardedCode = 0;
  RemoveVectoredExceptionHandler(handler);
  return copied;
}
