# The Debian package (cpack -G DEB): what `cmake --install` puts in place, under the prefix the
# program was built for (/usr unless another was chosen), with the run-time packages of
# scripts/runtime-packages.txt as its dependencies.
file(STRINGS ${PROJECT_SOURCE_DIR}/scripts/runtime-packages.txt runtime_lines)
# A change of the list configures the build again.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/scripts/runtime-packages.txt)
set(runtime_packages)
foreach(line ${runtime_lines})
  string(STRIP "${line}" line)
  if(line AND NOT line MATCHES "^#")
    list(APPEND runtime_packages ${line})
  endif()
endforeach()
list(JOIN runtime_packages ", " BRIVANE_DEB_DEPENDS)

set(CPACK_PACKAGE_NAME brivane)
set(CPACK_PACKAGE_VENDOR "Brivane")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Desktop softphone for a hosted business telephone service")
# One quoted argument: several would make a CMake list, whose ";" separators would end up at the
# start of the Description's continuation lines.
set(CPACK_PACKAGE_DESCRIPTION "Calls over SIP/TLS with SRTP, the company directory with line state, \
call history and\nvoicemail, contacts, SMS/MMS and an internal chat, for the customers of a \
hosted business\ntelephone service.")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Brivane developers <dev@brivane.example>")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${BRIVANE_DEB_DEPENDS}")
# A desktop with a Secret Service keeps the session across restarts.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_COMPRESSION_TYPE gzip)
set(CPACK_GENERATOR DEB)
include(CPack)
