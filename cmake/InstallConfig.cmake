# Gives a post folder its installed configuration "Config/config.ini" from the project's
# template, once: a configuration already there (with the post's own settings) is kept.
# Run with CONFIG_TEMPLATE and POST_DIR set, or by `cmake --install` (POST_DIR unset).
if(NOT POST_DIR)
  set(POST_DIR "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
endif()
set(config "${POST_DIR}/Config/config.ini")
if(EXISTS "${config}")
  return()
endif()
file(READ "${CONFIG_TEMPLATE}" content)
string(REPLACE "\n" "\r\n" content "${content}")  # ini files are written with CR LF
file(MAKE_DIRECTORY "${POST_DIR}/Config")
file(WRITE "${config}" "${content}")
