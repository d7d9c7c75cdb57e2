# Gives a post folder its installed configuration "Config/config.ini" from the project's
# template: a configuration already there keeps its settings, and only gets the template's
# lines put in front when it has no [config] interface_version yet (as after another install
# step wrote its own key first).
# Run with CONFIG_TEMPLATE and POST_DIR set, or by `cmake --install` (POST_DIR unset).
if(NOT POST_DIR)
  set(POST_DIR "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
endif()
set(config "${POST_DIR}/Config/config.ini")
set(existing "")
if(EXISTS "${config}")
  file(READ "${config}" existing)  # CMake drops the CRs: lines end in LF here
  if(existing MATCHES "(^|\n)[ \t]*interface_version[ \t]*=")
    return()
  endif()
endif()
file(READ "${CONFIG_TEMPLATE}" content)
string(APPEND content "${existing}")
string(REPLACE "\r" "" content "${content}")
string(REPLACE "\n" "\r\n" content "${content}")  # ini files are written with CR LF
file(MAKE_DIRECTORY "${POST_DIR}/Config")
file(WRITE "${config}" "${content}")
