# Package configuration of s3m2qrn. Imported targets:
#   s3m2qrn::s3m2qrn     the converter
#   s3m2qrn::qrninfo     the Quarnel module viewer (when it was built)
#   s3m2qrn::qrnplay     the Quarnel module renderer into WAV files (when it was built)
#   s3m2qrn::libs3m2qrn  the conversion library, header <s3m2qrn/s3m2qrn.h>, C++20
# and the function s3m2qrn_add_songs() (see s3m2qrnSongs.cmake).
include(${CMAKE_CURRENT_LIST_DIR}/s3m2qrnTargets.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/s3m2qrnSongs.cmake)
