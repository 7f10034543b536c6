# The internet session is the one place libcurl is used.
find_package(CURL REQUIRED)
target_link_libraries(platform PRIVATE CURL::libcurl)
