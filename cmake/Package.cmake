# The Debian package (cpack -G DEB, see scripts/package.sh). Library
# dependencies come from the binaries (dpkg-shlibdeps); the pieces the
# program starts or loads at run time are named here.
set(PXN_DEBIAN_DIR ${CMAKE_BINARY_DIR}/debian)
set(PXN_DIAL_SERVICE_UNIT "")
if(PXN_DIAL_SOCKET_UNIT)
  set(PXN_DIAL_SERVICE_UNIT pxn-dial-service.service)
endif()
foreach(script postinst prerm postrm)
  configure_file(${CMAKE_SOURCE_DIR}/data/debian/${script}.in ${PXN_DEBIAN_DIR}/${script} @ONLY)
endforeach()
file(WRITE ${PXN_DEBIAN_DIR}/conffiles "${CMAKE_INSTALL_FULL_SYSCONFDIR}/pxnclient/service.ini\n")

add_custom_command(OUTPUT ${PXN_DEBIAN_DIR}/changelog.gz
  COMMAND gzip -9n -c ${CMAKE_SOURCE_DIR}/data/debian/changelog > ${PXN_DEBIAN_DIR}/changelog.gz
  DEPENDS ${CMAKE_SOURCE_DIR}/data/debian/changelog VERBATIM)
add_custom_target(debian_changelog ALL DEPENDS ${PXN_DEBIAN_DIR}/changelog.gz)
add_dependencies(pxn_installable debian_changelog)
install(FILES data/debian/copyright ${PXN_DEBIAN_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pxnclient)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "PXN client developers <maintainers@pxnvpn.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop client of the PXN VPN service")
# the extended description; CPack puts the summary above it
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Logs in to the service, shows its lines by area with their latency,
dials the chosen line as a PPTP or L2TP connection and supervises the
link: redial, traffic, heartbeat, expiry and automatic line change.
Speaks Simplified Chinese, English and Traditional Chinese.

Holds the privileged dial service that dials for the client, where this
build has it, and a simulated back end for demonstrations.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://www.pxnvpn.example/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "ppp, pptp-linux, fonts-wqy-microhei, qt6-qpa-plugins, libopencc-data")
if(PXN_DIAL_SOCKET_UNIT)
  string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", init-system-helpers (>= 1.52)")
endif()
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xl2tpd")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${PXN_DEBIAN_DIR}/postinst ${PXN_DEBIAN_DIR}/prerm ${PXN_DEBIAN_DIR}/postrm
    ${PXN_DEBIAN_DIR}/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
