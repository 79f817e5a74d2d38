# A fixture window goes with the test that started it, even when the test dies without ending it:
# a launch hands it the test's output streams, and a reader waiting for them to close (ctest)
# would wait forever.
import os

from gi.repository import GLib


def end_with_owner(quit):
    """Calls `quit` once the process named by TOVIN_FIXTURE_OWNER has ended."""
    owner = int(os.environ.get("TOVIN_FIXTURE_OWNER", "0"))

    def owner_gone():
        try:
            os.kill(owner, 0)
        except ProcessLookupError:
            quit()
            return False
        return True

    if owner > 0:
        GLib.timeout_add(250, owner_gone)
