# Read by cpack before it builds a package. A Debian package's Depends come
# from dpkg-shlibdeps, which finds the program's libraries with the help of
# file: without either, cpack would build a package that depends on
# nothing, installs, and then cannot start for want of its libraries. So
# the package is refused instead, with what to install.
if(CPACK_GENERATOR STREQUAL "DEB")
  # A program counts as found where it may be run, as cpack's own look for
  # them has it.
  cmake_policy(PUSH)
  cmake_policy(SET CMP0109 NEW)
  find_program(QF_SHLIBDEPS dpkg-shlibdeps)
  find_program(QF_FILE file)
  cmake_policy(POP)
  set(missing "")
  set(install "")
  if(NOT QF_SHLIBDEPS)
    list(APPEND missing "dpkg-shlibdeps (from dpkg-dev)")
    list(APPEND install dpkg-dev)
  endif()
  if(NOT QF_FILE)
    list(APPEND missing "file (from file)")
    list(APPEND install file)
  endif()
  list(LENGTH missing count)
  if(count GREATER 0)
    set(are "is")
    set(it "it")
    if(count GREATER 1)
      set(are "are")
      set(it "them")
    endif()
    list(JOIN missing " and " missing)
    list(JOIN install " " install)
    message(FATAL_ERROR
      "no package built: ${missing} ${are} not found, and without ${it} the package "
      "would depend on none of the libraries the program needs. Install ${it}, as "
      "root:\n  apt-get install ${install}")
  endif()
endif()
