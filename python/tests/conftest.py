"""Makes the package importable from the source tree; libtorva comes from
TORVA_LIBRARY (scripts/test.sh points it at the build) or the system."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
