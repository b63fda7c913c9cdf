# The release of the libraries this package belongs to (include/orvan/Version.h
# without the build number); a test holds the two together.
__version__ = "2.1.0"
