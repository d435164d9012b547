"""The project's tooling: what the build makes, the platforms its programs run under, the loop
test, the rvreport client and the benchmark. bench/ holds its commands; tests/ its tests."""
import os

# The checkout this package lives in.
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
