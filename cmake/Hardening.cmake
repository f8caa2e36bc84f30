# Hardening of the program that is shipped, as Debian builds its packages (and lintian checks):
# fortified libc calls and all symbols bound at start-up, so that the relocation tables can be
# read-only. Only in optimised builds, for _FORTIFY_SOURCE works with optimisation only (and
# glibc warns without it), and not under the sanitizers or libFuzzer, which do their own
# checking. The unneeded .comment section is removed when installing with stripping (see
# src/CMakeLists.txt).
if(NOT OSTREL_SANITIZE AND NOT OSTREL_FUZZ)
  set(optimised "$<CONFIG:Release,RelWithDebInfo,MinSizeRel>")
  # Undefined first, in case the compiler or CXXFLAGS define another level already.
  add_compile_options("$<${optimised}:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
  add_link_options("$<${optimised}:LINKER:-z,now>")
endif()
