import sys
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).parent))

from targets import make_target, selected_targets  # noqa: E402


@pytest.fixture(scope="session", params=selected_targets())
def target(request):
    """The running service, on one target at a time. Tests that stop it start it again."""
    t = make_target(request.param)
    t.setup()
    yield t
    t.teardown()


@pytest.fixture
def service(target):
    if not target.alive():
        target.start()
    yield target
    if not target.alive():
        target.start()
