# Each layer of the tree (core/, s3m/, qrn/, convert/, lib/, play/, programs/) is a target of its
# own that links only the layers below it, and sees only their folders: a layer's include root
# is a folder of the build tree that holds a link to its one source folder, and a target gets
# the roots of the layers it links. An include of a folder above (core/ including convert/...)
# then names no file on the compiler's path and fails the build. The sources are compiled from
# where they are; only the includes go through the links.
#
# Where the file system cannot make a link (Windows without the right to), every layer sees the
# whole tree, as one target did: the build says so, and tests/layout_test.cpp's scan of the
# include lines still checks the rule.

set(s3m2qrn_layer_roots ${PROJECT_BINARY_DIR}/layers)
set(S3M2QRN_LAYER_ROOTS_APART ON)

# s3m2qrn_layer_root(<target> <folder>): <target> and whatever links it see <folder>/.
function(s3m2qrn_layer_root target folder)
  set(root ${s3m2qrn_layer_roots}/${folder})
  file(MAKE_DIRECTORY ${root})
  # Made again at each configuration, so a moved source tree is followed.
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${root}/${folder} RESULT failed SYMBOLIC)
  if(failed)
    message(STATUS "no link for the layer ${folder}/ (${failed}): the layers see the whole tree")
    set(S3M2QRN_LAYER_ROOTS_APART OFF PARENT_SCOPE)
    set(root ${PROJECT_SOURCE_DIR})
  endif()
  target_include_directories(${target} PUBLIC ${root})
endfunction()
