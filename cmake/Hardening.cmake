# Debian's hardening flags, as `dpkg-buildflags` gives them with
# hardening=+all, for every target of every build: position-independent
# executables, the strong stack protector, the checked libc functions
# (_FORTIFY_SOURCE=2, which needs optimisation), format-string checks, and
# the relocations made read-only and bound at start (full RELRO, BIND_NOW).
# Where the compiler has them for the target, also the stack-clash probes
# that later Debian releases add (not their control-flow protection: Debian
# 12's start files lack its marks, so the linker drops it from every
# binary).  Flags a packager passes in CXXFLAGS/CPPFLAGS/LDFLAGS come after
# these and win where they differ.
include(CheckPIESupported)
include(CheckCXXCompilerFlag)
check_pie_supported(LANGUAGES CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security)
check_cxx_compiler_flag(-fstack-clash-protection HAVE_STACK_CLASH_PROTECTION)
if(HAVE_STACK_CLASH_PROTECTION)
  add_compile_options(-fstack-clash-protection)
endif()
# Without optimisation the checked functions are not used (and the compiler
# warns), so a Debug build goes without; a level already in the flags stays.
if(NOT CMAKE_CXX_FLAGS MATCHES "_FORTIFY_SOURCE")
  add_compile_definitions($<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
endif()
add_link_options(-Wl,-z,relro -Wl,-z,now)
