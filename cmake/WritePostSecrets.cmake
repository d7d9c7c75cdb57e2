# Install step: gives the post's "config.ini" its own random secrets, once each: the event-log
# hash prefix ([Security] EventLogHashPrefix), the measurement packet hash prefix ([Security]
# PacketHashPrefix; posts that exchange packets must be given the same one) and the permit
# protection key ([config] CodeKey).
# A value already there is kept, since stored row hashes and issued permit codes depend on it.
# Run by `cmake --install` with CMAKE_INSTALL_PREFIX set.
set(config "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/Config/config.ini")
set(content "")
if(EXISTS "${config}")
  file(READ "${config}" content)  # CMake drops the CRs: lines end in LF here
endif()
string(REPLACE "\r" "" content "${content}")

# Adds key=<random text of length> to [section] unless the file has that key already; an
# alphabet may follow the length.
function(add_random_key section key length)
  set(alphabet "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789")
  if(ARGC GREATER 3)
    set(alphabet "${ARGV3}")
  endif()
  string(REGEX MATCH "(^|\n)[ \t]*${key}[ \t]*=" present "${content}")
  if(present)
    return()
  endif()
  string(RANDOM LENGTH ${length} ALPHABET "${alphabet}" value)
  string(FIND "${content}" "[${section}]" at)
  if(at EQUAL -1)
    if(NOT content STREQUAL "" AND NOT content MATCHES "\n$")
      string(APPEND content "\n")
    endif()
    string(APPEND content "[${section}]\n${key}=${value}\n")
  else()
    string(LENGTH "[${section}]" headerLength)
    math(EXPR after "${at} + ${headerLength}")
    string(SUBSTRING "${content}" 0 ${after} head)
    string(SUBSTRING "${content}" ${after} -1 tail)
    string(REGEX REPLACE "^\n" "" tail "${tail}")
    set(content "${head}\n${key}=${value}\n${tail}")
  endif()
  set(content "${content}" PARENT_SCOPE)
endfunction()

set(before "${content}")
add_random_key("Security" "EventLogHashPrefix" 7)
add_random_key("Security" "PacketHashPrefix" 6 "abcdefghijklmnopqrstuvwxyz0123456789")
add_random_key("config" "CodeKey" 12)
if(content STREQUAL before)
  return()
endif()
file(MAKE_DIRECTORY "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/Config")
string(REPLACE "\n" "\r\n" content "${content}")  # ini files are written with CR LF
file(WRITE "${config}" "${content}")
file(CHMOD "${config}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ)
