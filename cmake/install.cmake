# The installed library, the install rules and the CMake package (find_package(s3m2qrn)).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# libs3m2qrn.a: every object of the conversion in one archive, so a program needs nothing
# else; only the public header is installed with it.
add_library(libs3m2qrn STATIC $<TARGET_OBJECTS:s3m2qrn_conversion>)
set_target_properties(libs3m2qrn PROPERTIES OUTPUT_NAME s3m2qrn LINKER_LANGUAGE CXX)
target_include_directories(libs3m2qrn INTERFACE
  $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
target_compile_features(libs3m2qrn INTERFACE cxx_std_20)
if(S3M2QRN_SANITIZE)
  target_link_options(libs3m2qrn INTERFACE -fsanitize=address,undefined)
endif()

# The names a project gets from the package, also usable when this tree is added to a build.
add_executable(s3m2qrn::s3m2qrn ALIAS s3m2qrn)
add_library(s3m2qrn::libs3m2qrn ALIAS libs3m2qrn)
include(${CMAKE_CURRENT_LIST_DIR}/s3m2qrnSongs.cmake)

install(TARGETS s3m2qrn libs3m2qrn EXPORT s3m2qrnTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES include/s3m2qrn/s3m2qrn.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/s3m2qrn)
install(FILES man/s3m2qrn.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(s3m2qrn_package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/s3m2qrn)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/s3m2qrnConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES
  cmake/s3m2qrnConfig.cmake
  cmake/s3m2qrnSongs.cmake
  cmake/s3m2qrnConvert.cmake
  ${PROJECT_BINARY_DIR}/s3m2qrnConfigVersion.cmake
  DESTINATION ${s3m2qrn_package_dir})

# qrninfo and qrnplay join the package when this project builds them. Deferred to the end of the top
# directory, so it does not matter where its target is defined.
function(s3m2qrn_install_export)
  if(TARGET qrninfo)
    if(NOT TARGET s3m2qrn::qrninfo)
      add_executable(s3m2qrn::qrninfo ALIAS qrninfo)
    endif()
    install(TARGETS qrninfo EXPORT s3m2qrnTargets RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    install(FILES ${PROJECT_SOURCE_DIR}/man/qrninfo.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
  if(TARGET qrnplay)
    if(NOT TARGET s3m2qrn::qrnplay)
      add_executable(s3m2qrn::qrnplay ALIAS qrnplay)
    endif()
    install(TARGETS qrnplay EXPORT s3m2qrnTargets RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    install(FILES ${PROJECT_SOURCE_DIR}/man/qrnplay.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
  install(EXPORT s3m2qrnTargets NAMESPACE s3m2qrn:: DESTINATION ${s3m2qrn_package_dir})
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL s3m2qrn_install_export)

if(S3M2QRN_TESTS)
  # A fresh install of this build, used by a separate CMake project and by a plain makefile.
  add_test(NAME installed_package_consumer
    COMMAND ${PROJECT_SOURCE_DIR}/tests/consumer/run-test
      ${CMAKE_COMMAND} ${PROJECT_BINARY_DIR} ${CMAKE_CXX_COMPILER})
  set_tests_properties(installed_package_consumer PROPERTIES TIMEOUT 120)
endif()
