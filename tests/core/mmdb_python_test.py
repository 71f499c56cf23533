"""The databases tessarune-mmdb-fixture writes, read by the maxminddb module:
by its own Python reader (MODE_FILE) and by the one it picks (MODE_AUTO,
libmaxminddb where the module was built with it)."""

import os
from pathlib import Path

import maxminddb
import pytest

FOLDER = Path(os.environ["TESSARUNE_MMDB_FIXTURES"])
DATABASES = {"small-24.mmdb": 24, "large-28.mmdb": 28, "large-32.mmdb": 32}

BEIJING = {"country": "中国", "city": "北京", "code": 86}
EVERY_TYPE = {
    "text": "Zürich, 瑞士",
    "u16": 65535,
    "u32": 4294967295,
    "u64": 18446744073709551615,
    "i32": -2147483648,
    "small": 200,
    "double": -1.5,
    "yes": True,
    "no": False,
    "list": [1, "two", {"three": 3}],
    "empty": {},
    "many": {f"k{i}": i for i in range(300)},
}

# Address, record, and the length of the prefix the answer holds for.
ANSWERS = [
    ("1.2.3.0", BEIJING, 24),
    ("1.2.3.255", BEIJING, 24),
    ("::ffff:1.2.3.4", BEIJING, 120),
    ("::1.2.3.4", BEIJING, 120),
    ("1.2.2.255", None, None),
    ("1.2.4.0", None, None),
    ("5.6.7.8", BEIJING, 32),
    ("5.6.7.9", None, None),
    ("10.0.0.4", None, None),
    ("10.0.0.5", {"country": "局域网"}, 32),
    ("10.0.0.200", {"country": "局域网"}, 25),
    ("10.0.1.3", {"country": "局域网"}, 30),
    ("10.0.1.4", None, None),
    ("2001:db8::", {"country": "Documentation", "long": "x" * 70000}, 96),
    ("2001:db8::ffff:ffff", {"country": "Documentation", "long": "x" * 70000}, 96),
    ("2001:db8::1:0:0", None, None),
    ("2001:db8:1::1", EVERY_TYPE, 128),
    ("2001:db8:1::2", None, None),
    ("2002:102:304::", None, None),
]


@pytest.fixture(params=[maxminddb.MODE_FILE, maxminddb.MODE_AUTO], ids=["file", "auto"])
def mode(request):
    return request.param


@pytest.mark.parametrize("name", DATABASES)
def test_answers(name, mode):
    with maxminddb.open_database(str(FOLDER / name), mode) as reader:
        for address, record, prefix_len in ANSWERS:
            found, length = reader.get_with_prefix_len(address)
            assert found == record, address
            if record is not None:
                assert length == prefix_len, address


@pytest.mark.parametrize("name", ["large-28.mmdb", "large-32.mmdb"])
def test_large_record(name, mode):
    with maxminddb.open_database(str(FOLDER / name), mode) as reader:
        assert reader.get("0.0.0.1") == "L" * (1 << 24)


@pytest.mark.parametrize("name", DATABASES)
def test_metadata(name, mode):
    with maxminddb.open_database(str(FOLDER / name), mode) as reader:
        metadata = reader.metadata()
    assert metadata.binary_format_major_version == 2
    assert metadata.binary_format_minor_version == 0
    assert metadata.build_epoch == 1767225600
    assert metadata.database_type == "Tessarune-Test-Places"
    assert metadata.description == {"en": "Places for tests", "zh-CN": "测试用的地点"}
    assert metadata.languages == ["zh-CN", "en"]
    assert metadata.ip_version == 6
    assert metadata.record_size == DATABASES[name]
    assert 0 < metadata.node_count * metadata.record_size // 4 < (FOLDER / name).stat().st_size
