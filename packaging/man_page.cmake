# Writes a manual page as installed: the version on its .TH line becomes
# the package's, so that no page can tell of another version than the
# programs it describes; then compressed, as distributions keep them, or
# (FORMAT html, for the Windows package) formatted as HTML by mandoc, whose
# tables are HTML tables (groff's HTML makes pictures of them, which a
# package of the pages alone would lack).
#   cmake -DPAGE=dravelok.1 -DVERSION=1.2b -DOUT=man/dravelok.1.gz -P man_page.cmake
#   cmake -DPAGE=dravelok.1 -DVERSION=1.2b -DOUT=man/dravelok.1.html -DFORMAT=html -P man_page.cmake
file(READ "${PAGE}" text)
string(REGEX MATCH "^\\.TH [^\n]*\"DRAVELOK [^\"\n]*\"" title "${text}")
if(title STREQUAL "")
  message(FATAL_ERROR "${PAGE}: the first line is not a .TH line with \"DRAVELOK VERSION\"")
endif()
string(REGEX REPLACE "\"DRAVELOK [^\"\n]*\"$" "\"DRAVELOK ${VERSION}\"" versioned "${title}")
string(LENGTH "${title}" skip)
string(SUBSTRING "${text}" ${skip} -1 rest)
get_filename_component(name "${PAGE}" NAME)
get_filename_component(dir "${OUT}" DIRECTORY)
file(MAKE_DIRECTORY "${dir}")
file(WRITE "${dir}/${name}" "${versioned}${rest}")
if(FORMAT STREQUAL "html")
  execute_process(COMMAND mandoc -T html "${dir}/${name}" OUTPUT_VARIABLE html RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "mandoc -T html ${dir}/${name}: ${failed} (the mandoc package formats HTML)")
  endif()
  # HTML has no running header: the page's name, section and version (its
  # title line) head the body instead.
  string(REGEX MATCH "^\\.TH ([^ ]+) ([^ ]+)" heading "${versioned}")
  string(TOLOWER "${CMAKE_MATCH_1}" page_name)
  string(REPLACE "<body>" "<body>\n<p>${page_name}(${CMAKE_MATCH_2}) &mdash; DRAVELOK ${VERSION}</p>" html "${html}")
  file(WRITE "${OUT}" "${html}")
  return()
endif()
execute_process(COMMAND gzip -9n -c "${dir}/${name}" OUTPUT_FILE "${OUT}" RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "gzip ${dir}/${name}: ${failed}")
endif()
