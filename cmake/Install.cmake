# Where `cmake --install` puts the program and its files. The service settings
# go to the system configuration folder even under the /usr prefix
# (GNUInstallDirs makes that /etc), where the administrator may edit them.
set(PXN_APP_ID example.pxnvpn.pxnclient)
set(PXN_UNIT_SOURCE_DIR ${CMAKE_SOURCE_DIR}/data/systemd)

install(TARGETS pxnclient pxn-backend-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES data/service.ini DESTINATION ${CMAKE_INSTALL_FULL_SYSCONFDIR}/pxnclient)
install(FILES data/sim-dialer.json DESTINATION ${CMAKE_INSTALL_DATADIR}/pxnclient)
install(FILES tools/backend-sim/default-data.json
        DESTINATION ${CMAKE_INSTALL_DATADIR}/pxnclient/backend-sim)

# bash completion, where bash-completion loads it on demand
install(FILES data/completion/pxnclient
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(FILES data/desktop/${PXN_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES data/desktop/${PXN_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES data/icons/pxnclient.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size 16 22 24 32 48 64 128 256)
  install(FILES data/icons/${size}x${size}/pxnclient.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()

# manual pages, compressed as distributions ship them
set(PXN_MAN_PAGES pxnclient.1 pxn-backend-sim.1)
if(TARGET pxn-dial-service)
  list(APPEND PXN_MAN_PAGES pxn-dial-service.8)
endif()
foreach(page IN LISTS PXN_MAN_PAGES)
  string(REGEX REPLACE ".*\\." "" section ${page})
  set(compressed ${CMAKE_BINARY_DIR}/man/${page}.gz)
  add_custom_command(OUTPUT ${compressed}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND gzip -9n -c ${CMAKE_SOURCE_DIR}/data/man/${page} > ${compressed}
    DEPENDS ${CMAKE_SOURCE_DIR}/data/man/${page} VERBATIM)
  list(APPEND PXN_MAN_OUTPUTS ${compressed})
  install(FILES ${compressed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endforeach()
add_custom_target(man_pages ALL DEPENDS ${PXN_MAN_OUTPUTS})

# the privileged dial service and its systemd units, when this tree has them
if(TARGET pxn-dial-service)
  install(TARGETS pxn-dial-service RUNTIME DESTINATION ${CMAKE_INSTALL_SBINDIR})
endif()
pkg_get_variable(PXN_SYSTEMD_UNIT_DIR systemd systemdsystemunitdir)
if(NOT PXN_SYSTEMD_UNIT_DIR)
  set(PXN_SYSTEMD_UNIT_DIR /lib/systemd/system)
endif()
set(PXN_DIAL_SOCKET_UNIT "")
foreach(unit pxn-dial-service.socket pxn-dial-service.service)
  if(TARGET pxn-dial-service AND EXISTS ${PXN_UNIT_SOURCE_DIR}/${unit})
    install(FILES ${PXN_UNIT_SOURCE_DIR}/${unit} DESTINATION ${PXN_SYSTEMD_UNIT_DIR})
    if(unit MATCHES "\\.socket$")
      set(PXN_DIAL_SOCKET_UNIT ${unit})
    endif()
  endif()
endforeach()

# everything the install rules take, for building just that (scripts/package.sh)
add_custom_target(pxn_installable)
add_dependencies(pxn_installable pxnclient pxn-backend-sim man_pages)
if(TARGET pxn-dial-service)
  add_dependencies(pxn_installable pxn-dial-service)
endif()
