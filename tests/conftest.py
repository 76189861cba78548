import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# Stand-ins for the quote service, the terminal SDK and the user's config module.
for path in (ROOT, os.path.join(ROOT, "standins")):
    if path not in sys.path:
        sys.path.insert(0, path)
