# How the release programs (s3m2qrn, qrninfo, and any later one) are linked: one place for it.
# A new program needs one line: s3m2qrn_program(<target>).
#
# With S3M2QRN_STATIC (the default) a program is linked with -static: it carries the C and C++
# runtimes in itself and starts without the dynamic loader finding, mapping and relocating
# libstdc++, libm and libc, which was most of a small conversion's time; a MinGW .exe needs no
# runtime DLLs beside it. Full static linking is sound for these programs: they look up no
# names (users, hosts), load no modules and use no named locales or character-set conversion,
# the parts of glibc that still need its shared libraries at run time (those enter the link
# only as unused parts of libstdc++'s locale and filesystem code; a run opens no file but its
# source and destination). Not static PIE: relocating itself at every start costs a small
# conversion about 0.1 ms, more than a tenth of its time (bench/README.md).
# -DS3M2QRN_STATIC=OFF links against the system's shared libraries, as distributions prefer.
# Sanitizer and fuzzing builds always link dynamically: their runtimes cannot be linked
# statically. Apple's toolchain has no static C library, so there it stays dynamic.
option(S3M2QRN_STATIC "Link the programs statically" ON)

function(s3m2qrn_program target)
  if(NOT S3M2QRN_STATIC OR S3M2QRN_SANITIZE OR S3M2QRN_FUZZ OR APPLE)
    return()
  endif()
  if(MSVC)
    set_property(TARGET ${target} PROPERTY
      MSVC_RUNTIME_LIBRARY "MultiThreaded$<$<CONFIG:Debug>:Debug>")
  else()
    target_link_options(${target} PRIVATE -static)
  endif()
endfunction()
