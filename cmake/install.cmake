# The installed library, the install rules and the CMake package (find_package(s3m2qrn)).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# libs3m2qrn.a: every object of the conversion's layers in one archive, so a program needs
# nothing else; only the public header is installed with it.
list(TRANSFORM s3m2qrn_library_layers REPLACE "(.+)" "$<TARGET_OBJECTS:\\1>"
  OUTPUT_VARIABLE s3m2qrn_library_objects)
add_library(libs3m2qrn STATIC ${s3m2qrn_library_objects})
set_target_properties(libs3m2qrn PROPERTIES OUTPUT_NAME s3m2qrn LINKER_LANGUAGE CXX)
target_include_directories(libs3m2qrn INTERFACE
  $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
target_compile_features(libs3m2qrn INTERFACE cxx_std_20)
if(S3M2QRN_SANITIZE)
  target_link_options(libs3m2qrn INTERFACE -fsanitize=address,undefined)
endif()
target_link_options(libs3m2qrn INTERFACE ${S3M2QRN_GIVEN_INSTRUMENTATION})

# The names a project gets from the package, also usable when this tree is added to a build.
add_executable(s3m2qrn::s3m2qrn ALIAS s3m2qrn)
add_library(s3m2qrn::libs3m2qrn ALIAS libs3m2qrn)
include(${CMAKE_CURRENT_LIST_DIR}/s3m2qrnSongs.cmake)

# Install components, which the packages pick from (cmake/package.cmake):
#   programs     the programs of s3m2qrn_program() (cmake/program.cmake)
#   manuals      their man pages (not on Windows)
#   development  the library, its header and the CMake package
#   documents    README.md and LICENSE
# On Windows the programs and documents go to the top of the prefix, as a user unpacks them.
if(WIN32)
  set(s3m2qrn_program_dir .)
  set(s3m2qrn_document_dir .)
else()
  set(s3m2qrn_program_dir ${CMAKE_INSTALL_BINDIR})
  set(s3m2qrn_document_dir ${CMAKE_INSTALL_DOCDIR})
endif()
install(TARGETS libs3m2qrn EXPORT s3m2qrnTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
install(FILES include/s3m2qrn/s3m2qrn.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/s3m2qrn
  COMPONENT development)
install(FILES README.md LICENSE DESTINATION ${s3m2qrn_document_dir} COMPONENT documents)

set(s3m2qrn_package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/s3m2qrn)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/s3m2qrnConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES
  cmake/s3m2qrnConfig.cmake
  cmake/s3m2qrnSongs.cmake
  cmake/s3m2qrnConvert.cmake
  ${PROJECT_BINARY_DIR}/s3m2qrnConfigVersion.cmake
  DESTINATION ${s3m2qrn_package_dir} COMPONENT development)

# Every program of s3m2qrn_program() (s3m2qrn, qrninfo, ...) joins the package with its man
# page. Deferred to the end of the top directory, so it does not matter where a program's
# target is defined.
function(s3m2qrn_install_export)
  get_property(programs GLOBAL PROPERTY S3M2QRN_PROGRAMS)
  foreach(program IN LISTS programs)
    if(NOT TARGET s3m2qrn::${program})
      add_executable(s3m2qrn::${program} ALIAS ${program})
    endif()
    install(TARGETS ${program} EXPORT s3m2qrnTargets
      RUNTIME DESTINATION ${s3m2qrn_program_dir} COMPONENT programs)
    if(NOT WIN32 AND EXISTS ${PROJECT_SOURCE_DIR}/man/${program}.1)
      install(FILES ${PROJECT_SOURCE_DIR}/man/${program}.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT manuals)
    endif()
  endforeach()
  install(EXPORT s3m2qrnTargets NAMESPACE s3m2qrn:: DESTINATION ${s3m2qrn_package_dir}
    COMPONENT development)
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL s3m2qrn_install_export)

if(S3M2QRN_TESTS)
  # A fresh install of this build, used by a separate CMake project and by a plain makefile.
  add_test(NAME installed_package_consumer
    COMMAND ${PROJECT_SOURCE_DIR}/tests/consumer/run-test
      ${CMAKE_COMMAND} ${PROJECT_BINARY_DIR} ${CMAKE_CXX_COMPILER})
  # POSIX only: a bash script that builds with the host's compiler and runs what it installed.
  # A Windows build lists it as disabled.
  set_tests_properties(installed_package_consumer PROPERTIES TIMEOUT 120 LABELS posix-only)
  if(WIN32)
    set_tests_properties(installed_package_consumer PROPERTIES DISABLED TRUE)
  endif()
endif()
