# The instrument service's files of the system: its bus policy and activation file, and its
# systemd unit, for the production account and group, where Debian keeps them.
include(GNUInstallDirs)
set(SERVICE_USER kxvalidation)
set(SERVICE_GROUP kxvalidation)
set(BINDIR ${CMAKE_INSTALL_FULL_BINDIR})
set(KXV_SERVICE_FILES_DIR ${PROJECT_BINARY_DIR}/service-files)
configure_file(${PROJECT_SOURCE_DIR}/service/dbus/org.kxvalidation.Service1.conf.in
               ${KXV_SERVICE_FILES_DIR}/org.kxvalidation.Service1.conf @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/service/dbus/org.kxvalidation.Service1.service.in
               ${KXV_SERVICE_FILES_DIR}/org.kxvalidation.Service1.service @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/service/systemd/kxvalidation.service.in
               ${KXV_SERVICE_FILES_DIR}/kxvalidation.service @ONLY)
install(FILES ${KXV_SERVICE_FILES_DIR}/org.kxvalidation.Service1.conf
        DESTINATION ${CMAKE_INSTALL_DATADIR}/dbus-1/system.d)
install(FILES ${KXV_SERVICE_FILES_DIR}/org.kxvalidation.Service1.service
        DESTINATION ${CMAKE_INSTALL_DATADIR}/dbus-1/system-services)
install(FILES ${KXV_SERVICE_FILES_DIR}/kxvalidation.service DESTINATION lib/systemd/system)
