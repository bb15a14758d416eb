# Hardening flags as Debian builds its packages with (dpkg-buildflags): buffer
# checks in the C library's string and memory functions, stack protection,
# a read-only relocation table bound at start, and position-independent
# executables. Included before any target is declared, so that every
# library and program gets them. Off in the sanitizer and fuzz builds, whose
# instrumentation replaces these checks (and the fortified functions would
# hide calls from it).
option(OLBEK_HARDEN "Build with Debian's hardening flags (fortify, stack protector, relro, now, PIE)" ON)
if(OLBEK_HARDEN AND NOT OLBEK_SANITIZE AND NOT OLBEK_FUZZ)
  # The fortified functions need optimisation; a Debug build would only
  # warn about it.
  add_compile_options($<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE>
                      $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>
                      -fstack-protector-strong -fstack-clash-protection)
  # Position-independent executables: -fPIE everywhere, not CMake's -fPIC
  # for libraries, since every library here is linked into a program.
  add_compile_options(-fPIE)
  add_link_options(-Wl,-z,relro -Wl,-z,now -pie)
endif()
