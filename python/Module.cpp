// tessarune._tessarune: the reader core for Python. tessarune/__init__.py
// presents it; tessarune/_tessarune.pyi gives its types.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "address/AddressText.h"
#include "address/IPv6Text.h"
#include "base/LargeArray.h"
#include "base/Stream.h"
#include "batch/LineWork.h"
#include "mmdb/MmdbDatabase.h"
#include "qqwry/DatabasePlaces.h"
#include "qqwry/QQWry.h"
#include "qqwry/QQWryDatabase.h"
#include "set/DatabaseSet.h"
#include "text/LocationText.h"
#include "text/Utf8Text.h"

namespace py = pybind11;

namespace Tessarune {
namespace {

// ---- Python's side of things ------------------------------------------------

// The Python types the module hands out, from tessarune._types.
struct TPythonTypes {
    PyTypeObject* Location = nullptr;  // a tuple of LocationFields texts
    PyObject* HeaderError = nullptr;
    PyObject* IPv4Address = nullptr;  // ipaddress.IPv4Address
    PyObject* IPv6Address = nullptr;  // ipaddress.IPv6Address
};
TPythonTypes PythonTypes;
constexpr Py_ssize_t LocationFields = 5;

// A new Python str from UTF-8 bytes; nullptr with the error set on failure.
PyObject* NewStr(std::string_view AText)
{
    return PyUnicode_DecodeUTF8(AText.data(), static_cast<Py_ssize_t>(AText.size()), "strict");
}

// What an address argument may be, for TypeError's message: to a set that
// holds no IPv6 address, and to one that does.
constexpr const char* IPv4Types = "str, bytes, int or ipaddress.IPv4Address";
constexpr const char* AnyTypes = "str, bytes, int, ipaddress.IPv4Address or ipaddress.IPv6Address";

bool RefuseType(PyObject* AItem, const char* ATypes)
{
    PyErr_Format(PyExc_TypeError, "an address must be %s, not %.200s", ATypes, Py_TYPE(AItem)->tp_name);
    return false;
}

// The bytes of an address argument that is a str (as UTF-8) or bytes (as
// they are, as the command-line tool reads a line); false with
// UnicodeEncodeError set. The bytes live as long as AText.
bool TextBytes(PyObject* AText, std::string_view& ABytes)
{
    if (PyUnicode_Check(AText)) {
        Py_ssize_t Size = 0;
        const char* Data = PyUnicode_AsUTF8AndSize(AText, &Size);
        if (!Data)
            return false;
        ABytes = {Data, static_cast<std::size_t>(Size)};
        return true;
    }
    ABytes = {PyBytes_AS_STRING(AText), static_cast<std::size_t>(PyBytes_GET_SIZE(AText))};
    return true;
}

bool IsText(PyObject* AItem)
{
    return PyUnicode_Check(AItem) || PyBytes_Check(AItem);
}

// Bytes of the length of a packed address (4 for IPv4, 16 for IPv6) that
// are no address as text: the address packed, first byte most significant,
// as ipaddress packs it. No IPv4 text is 4 bytes short; an IPv6 text may
// be 16 bytes long, and is read as the text it is.
const std::uint8_t* PackedAddress(PyObject* AItem, Py_ssize_t ASize)
{
    if (!PyBytes_Check(AItem) || PyBytes_GET_SIZE(AItem) != ASize)
        return nullptr;
    return reinterpret_cast<const std::uint8_t*>(PyBytes_AS_STRING(AItem));
}

bool PackedIPv4(PyObject* AItem, std::uint32_t& AAddress)
{
    const std::uint8_t* Bytes = PackedAddress(AItem, 4);
    if (!Bytes)
        return false;
    AAddress = std::uint32_t(Bytes[0]) << 24 | std::uint32_t(Bytes[1]) << 16 | std::uint32_t(Bytes[2]) << 8 | Bytes[3];
    return true;
}

bool PackedIPv6(PyObject* AItem, TIPv6Address& AAddress)
{
    const std::uint8_t* Bytes = PackedAddress(AItem, 16);
    if (!Bytes)
        return false;
    std::memcpy(AAddress.Bytes.data(), Bytes, 16);
    return true;
}

bool IsNumber(PyObject* AItem)
{
    return (PyLong_Check(AItem) && !PyBool_Check(AItem)) || PyObject_IsInstance(AItem, PythonTypes.IPv4Address) == 1;
}

// An int or ipaddress.IPv4Address as the address it is; false with
// ValueError set for a number out of the address range.
bool ReadNumber(PyObject* AItem, std::uint32_t& AAddress)
{
    const py::object Number = py::reinterpret_steal<py::object>(PyNumber_Long(AItem));
    if (!Number)
        return false;
    const unsigned long long Value = PyLong_AsUnsignedLongLong(Number.ptr());
    if ((Value == static_cast<unsigned long long>(-1) && PyErr_Occurred()) || Value > 0xFFFFFFFFull) {
        PyErr_Clear();
        PyErr_SetString(PyExc_ValueError, "an address as a number lies from 0 to 4294967295");
        return false;
    }
    AAddress = static_cast<std::uint32_t>(Value);
    return true;
}

// An address argument to a set that holds no IPv6 address: a text in the
// standard form (str or bytes), as Python's ipaddress reads it, 4 bytes
// packed, or a number (int, ipaddress.IPv4Address). False with the error
// set: TypeError for another type, ValueError for a text that is no address
// or a number out of the address range.
bool ReadAddressArgument(PyObject* AItem, std::uint32_t& AAddress)
{
    if (IsText(AItem)) {
        std::string_view Text;
        if (!TextBytes(AItem, Text))
            return false;
        if (StrictStrToIP(Text, AAddress) || PackedIPv4(AItem, AAddress))
            return true;
        PyErr_Format(PyExc_ValueError, "%R does not appear to be an IPv4 address", AItem);
        return false;
    }
    if (IsNumber(AItem))
        return ReadNumber(AItem, AAddress);
    return RefuseType(AItem, IPv4Types);
}

// An address argument to a set that holds IPv6 addresses: what
// ReadAddressArgument takes, and an IPv6 address: a text in any RFC 4291
// form, a zone allowed ("fe80::1%eth0"), 16 bytes packed, or an
// ipaddress.IPv6Address. An IPv4 address comes as ::ffff:a.b.c.d, which a
// lookup answers as the IPv4 address. False with the error set as
// ReadAddressArgument sets it.
bool ReadAnyAddressArgument(PyObject* AItem, TIPv6Address& AAddress)
{
    std::uint32_t IPv4 = 0;
    if (IsText(AItem)) {
        std::string_view Text, Zone;
        if (!TextBytes(AItem, Text))
            return false;
        if (StrictStrToIP(Text, IPv4) || PackedIPv4(AItem, IPv4)) {
            AAddress = MapIPv4(IPv4);
            return true;
        }
        if (StrToIPv6(Text, AAddress, &Zone) || PackedIPv6(AItem, AAddress))
            return true;
        PyErr_Format(PyExc_ValueError, "%R does not appear to be an IPv4 or IPv6 address", AItem);
        return false;
    }
    if (IsNumber(AItem)) {
        if (!ReadNumber(AItem, IPv4))
            return false;
        AAddress = MapIPv4(IPv4);
        return true;
    }
    if (PyObject_IsInstance(AItem, PythonTypes.IPv6Address) != 1)
        return RefuseType(AItem, AnyTypes);
    const auto Packed = py::reinterpret_steal<py::object>(PyObject_GetAttrString(AItem, "packed"));
    if (!Packed)
        return false;
    if (!PackedIPv6(Packed.ptr(), AAddress)) {
        PyErr_Format(PyExc_ValueError, "%R does not appear to be an IPv4 or IPv6 address", AItem);
        return false;
    }
    return true;
}

// The reader's message of a file it cannot open as an OSError of the class
// that Python gives its reason (FileNotFoundError for a missing file), with
// errno set; str() of it is the message.
py::object OpenError(const std::string& AMessage, int ANumber)
{
    const py::handle OSError(PyExc_OSError);
    if (!ANumber)
        return OSError(AMessage);
    const py::object Error = py::type::of(OSError(ANumber, ""))(AMessage);
    Error.attr("errno") = ANumber;
    return Error;
}

// The reader's errors as Python's: EFOpenError as OSError, EQQWry and
// EMmdb (an MMDB file libmaxminddb refuses) as HeaderError, EQQWryMark as
// ValueError; the message is the reader's, naming the file.
void TranslateReaderErrors(std::exception_ptr AError)
{
    try {
        std::rethrow_exception(AError);
    } catch (const EFOpenError& Error) {
        const py::object Python = OpenError(Error.what(), Error.ErrorNumber());
        PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(Python.ptr())), Python.ptr());
    } catch (const EQQWry& Error) {
        PyErr_SetString(PythonTypes.HeaderError, Error.Describe(Error.File()).c_str());
    } catch (const EMmdb& Error) {
        const std::string Message = Error.File().empty() ? Error.what() : Error.Describe(Error.File());
        PyErr_SetString(PythonTypes.HeaderError, Message.c_str());
    } catch (const EQQWryMark& Error) {
        PyErr_SetString(PyExc_ValueError, Error.what());
    }
}

// The str objects of the locations handed out lately, by their text: a
// lookup whose location is among them hands out the same object again
// instead of decoding a new one. For use with the interpreter lock held.
class TStrCache {
public:
    TStrCache() = default;
    TStrCache(const TStrCache&) = delete;
    TStrCache& operator=(const TStrCache&) = delete;
    ~TStrCache() { Clear(); }

    // A new reference to a str of AText, or nullptr with the error set.
    PyObject* Str(std::string_view AText)
    {
        if (AText.size() > LongestText)
            return NewStr(AText);
        TEntry& Entry = FEntries[std::hash<std::string_view>()(AText) % Entries];
        if (!Entry.Str || Entry.Text != AText) {
            PyObject* Str = NewStr(AText);
            if (!Str)
                return nullptr;
            Py_XSETREF(Entry.Str, Str);
            Entry.Text.assign(AText);
        }
        Py_INCREF(Entry.Str);
        return Entry.Str;
    }

    void Clear()
    {
        for (TEntry& Entry : FEntries)
            Py_CLEAR(Entry.Str);
    }

private:
    static constexpr std::size_t Entries = 1024;
    static constexpr std::size_t LongestText = 256;
    struct TEntry {
        std::string Text;
        PyObject* Str = nullptr;
    };
    std::vector<TEntry> FEntries = std::vector<TEntry>(Entries);
};

// ---- Database ---------------------------------------------------------------

// A set of open database files; the Python class Database.
class TPyDatabase {
public:
    // APath is a path (str, bytes or path-like) or a list or tuple of them;
    // None names the set as the command-line tool finds it.
    TPyDatabase(const py::object& APath, const std::optional<std::string>& AMark)
        : FPath(GivenPaths(APath.is_none() ? DefaultPaths() : APath))
    {
        const py::object FsEncode = py::module_::import("os").attr("fsencode");
        std::vector<std::string> Files;
        for (const py::handle Path : PathList()) {
            // The path's bytes as the file system names the file.
            std::string FileName = py::bytes(FsEncode(Path));
            if (FileName.empty())
                throw py::value_error("the path is empty");
            if (FileName.find('\0') != std::string::npos)
                throw py::value_error("embedded null byte");
            Files.push_back(std::move(FileName));
        }
        const std::string Mark = AMark ? *AMark : std::string(PublisherMark);
        // Reading the files takes a while; other Python threads go on meanwhile.
        py::gil_scoped_release Unlocked;
        FSet = TDatabaseSet::Open(Files, Mark);
    }

    // The set, for as long as the caller holds it; raises ValueError once closed.
    const TDatabaseSet& Set() const
    {
        if (!FSet)
            throw py::value_error("I/O operation on a closed database");
        return *FSet;
    }
    std::shared_ptr<const TDatabaseSet> OpenSet() const
    {
        Set();
        return FSet;
    }
    // The first file as QQWry, whose records len() counts and iteration
    // gives; raises TypeError when it is MMDB.
    const std::shared_ptr<const TQQWryDatabase>& FirstQQWry() const
    {
        const TSetMember& First = Set().Members().front();
        if (!First.QQWry)
            throw py::type_error("the first file, " + std::string(py::repr(PathList()[0])) +
                                 ", is MMDB: only a QQWry file's records are counted and iterated");
        return First.QQWry;
    }
    bool Closed() const { return !FSet; }
    void Close()
    {
        FSet.reset();
        FStrs.Clear();
    }
    TStrCache& Strs() { return FStrs; }
    // The path as given, or the list of them.
    const py::object& Path() const { return FPath; }

private:
    // The paths as os.fspath gives them: one, or a list.
    static py::object GivenPaths(const py::handle& APath)
    {
        const py::object FsPath = py::module_::import("os").attr("fspath");
        if (!py::isinstance<py::list>(APath) && !py::isinstance<py::tuple>(APath))
            return FsPath(APath);
        py::list Paths;
        for (const py::handle Path : APath)
            Paths.append(FsPath(Path));
        if (Paths.empty())
            throw py::value_error("the list of paths is empty");
        return Paths;
    }

    // The list TESSARUNE_DB holds (split at os.pathsep), else the first
    // QQWry.dat and the first Tessarune.mmdb of the places the tool looks in,
    // else QQWry.dat here: a path when there is one, else a list.
    static py::object DefaultPaths()
    {
        const py::module_ Os = py::module_::import("os");
        py::list Paths;
        const py::object Named = Os.attr("environ").attr("get")(DatabaseVariable, "");
        for (const py::handle Path : Named.attr("split")(Os.attr("pathsep")))
            if (py::len(Path) > 0)
                Paths.append(Path);
        if (Paths.empty())
            for (const std::string& Found : FindDefaultDatabases())
                Paths.append(Os.attr("fsdecode")(py::bytes(Found)));
        if (Paths.empty())
            return py::str(DefaultDatabaseName);
        return Paths.size() == 1 ? py::object(Paths[0]) : py::object(Paths);
    }

    py::list PathList() const
    {
        if (py::isinstance<py::list>(FPath))
            return py::reinterpret_borrow<py::list>(FPath);
        py::list Paths;
        Paths.append(FPath);
        return Paths;
    }

    py::object FPath;
    std::shared_ptr<const TDatabaseSet> FSet;
    TStrCache FStrs;
};

// A lookup's answer, into a TQQWryLocation of this thread: the lookups that
// hold the interpreter lock need no other.
const TQQWryLocation& LookUp(const TQQWryDatabase& ADatabase, std::uint32_t AAddress)
{
    static thread_local TQQWryLocation Location;
    ADatabase.Lookup(AAddress, Location);
    return Location;
}

std::uint32_t AddressArgument(const py::handle& AItem)
{
    std::uint32_t Address = 0;
    if (!ReadAddressArgument(AItem.ptr(), Address))
        throw py::error_already_set();
    return Address;
}

// A new Location of the texts, or nullptr with the error set.
PyObject* NewLocation(std::string_view AStart, std::string_view AEnd, std::string_view ACountry,
                      std::string_view ALocal, std::string_view ALocation)
{
    // The texts become str objects first: allocating those never runs the
    // garbage collector, whose finalizers might look up again on this thread
    // and so overwrite the views. Location is a tuple subclass with no
    // fields of its own (a NamedTuple): allocated and filled as
    // tuple.__new__ would, without a Python call.
    const std::string_view Texts[LocationFields] = {AStart, AEnd, ACountry, ALocal, ALocation};
    py::object Strs[LocationFields];
    for (Py_ssize_t I = 0; I < LocationFields; ++I) {
        Strs[I] = py::reinterpret_steal<py::object>(NewStr(Texts[I]));
        if (!Strs[I])
            return nullptr;
    }
    PyObject* Result = PythonTypes.Location->tp_alloc(PythonTypes.Location, LocationFields);
    if (!Result)
        return nullptr;
    for (Py_ssize_t I = 0; I < LocationFields; ++I)
        PyTuple_SET_ITEM(Result, I, Strs[I].release().ptr());
    return Result;
}

PyObject* NewLocation(const TQQWryLocation& ALocation)
{
    char Start[LongestPlainIP], End[LongestPlainIP];
    return NewLocation({Start, WritePlainIP(ALocation.StartIP(), Start)},
                       {End, WritePlainIP(ALocation.EndIP(), End)}, ALocation.Country(),
                       ALocation.Local(), ALocation.Location());
}

// The network's addresses dotted for IPv4, in RFC 5952's form for IPv6.
PyObject* NewLocation(const TMmdbLocation& ALocation)
{
    const TMmdbNetwork& Network = ALocation.Network();
    char Start[LongestIPv6], End[LongestIPv6];
    const std::size_t StartLength =
        Network.IPv4 ? WritePlainIP(Network.StartIP, Start) : WriteIPv6(Network.Start, Start);
    const std::size_t EndLength = Network.IPv4 ? WritePlainIP(Network.EndIP, End) : WriteIPv6(Network.End, End);
    return NewLocation({Start, StartLength}, {End, EndLength}, ALocation.Country(), ALocation.Local(),
                       ALocation.Location());
}

// A lookup in a set as TLocator looks: each address in the first database
// that holds a range for it, an IPv4-mapped address as its IPv4 address.
// The answer is the location of that database's kind, which keeps the
// record's texts as they are. A set of one QQWry file alone is looked up
// in directly instead, as ever.
class TSetLookup {
public:
    bool Find(const TDatabaseSet& ASet, const TIPv6Address& AAddress)
    {
        if (std::uint32_t IPv4 = 0; IPv4Mapped(AAddress, IPv4))
            return Find(ASet, IPv4);
        for (const TSetMember& Member : ASet.Members())
            if (Member.Mmdb && Member.Mmdb->Lookup(AAddress, FMmdb))
                return Answered(TAnswer::Mmdb);
        return Answered(TAnswer::None);
    }
    bool Find(const TDatabaseSet& ASet, std::uint32_t AAddress)
    {
        for (const TSetMember& Member : ASet.Members()) {
            if (Member.QQWry && Member.QQWry->Lookup(AAddress, FQQWry))
                return Answered(TAnswer::QQWry);
            if (Member.Mmdb && Member.Mmdb->Lookup(AAddress, FMmdb))
                return Answered(TAnswer::Mmdb);
        }
        return Answered(TAnswer::None);
    }

    bool Found() const { return FAnswer != TAnswer::None; }
    std::string_view Location() const
    {
        return FAnswer == TAnswer::QQWry ? FQQWry.Location() : FAnswer == TAnswer::Mmdb ? FMmdb.Location() : "";
    }
    // A new Location of the answer, None when there is none; nullptr with
    // the error set.
    PyObject* NewLocation() const
    {
        if (FAnswer == TAnswer::QQWry)
            return Tessarune::NewLocation(FQQWry);
        if (FAnswer == TAnswer::Mmdb)
            return Tessarune::NewLocation(FMmdb);
        Py_RETURN_NONE;
    }

private:
    enum class TAnswer : std::uint8_t { None, QQWry, Mmdb };

    bool Answered(TAnswer AAnswer)
    {
        FAnswer = AAnswer;
        return Found();
    }

    TAnswer FAnswer = TAnswer::None;
    TQQWryLocation FQQWry;
    TMmdbLocation FMmdb;
};

// A lookup in a set that is not one QQWry file alone, into a TSetLookup of
// this thread, of an address argument read as the set takes it: IPv6 too
// where it holds IPv6. False with the error set for an argument that is no
// address.
const TSetLookup* LookUpArgument(const TDatabaseSet& ASet, PyObject* AItem)
{
    static thread_local TSetLookup Lookup;
    if (ASet.HoldsIPv6()) {
        TIPv6Address Address;
        if (!ReadAnyAddressArgument(AItem, Address))
            return nullptr;
        Lookup.Find(ASet, Address);
    } else {
        std::uint32_t Address = 0;
        if (!ReadAddressArgument(AItem, Address))
            return nullptr;
        Lookup.Find(ASet, Address);
    }
    return &Lookup;
}

// Database.lookup, the call made most often, straight on the C API: no
// argument conversion beyond the text's bytes.

// The TPyDatabase of a Database instance. An instance of pybind11's simple
// layout (one C++ base, the default holder) keeps the value's pointer
// directly; pybind11's cast finds it in any other.
TPyDatabase* DatabaseOf(PyObject* ASelf)
{
    auto* Instance = reinterpret_cast<py::detail::instance*>(ASelf);
    if (Instance->simple_layout && Instance->simple_holder_constructed)
        return static_cast<TPyDatabase*>(Instance->simple_value_holder[0]);
    auto* Database = py::handle(ASelf).cast<TPyDatabase*>();
    if (!Database)
        throw py::type_error("the Database was not initialised");
    return Database;
}

PyObject* DatabaseLookup(PyObject* ASelf, PyObject* AText)
{
    try {
        TPyDatabase* Self = DatabaseOf(ASelf);
        const TDatabaseSet& Set = Self->Set();
        if (const TQQWryDatabase* Only = Set.OnlyQQWry()) {
            std::uint32_t Address = 0;
            if (!ReadAddressArgument(AText, Address))
                return nullptr;
            const TQQWryLocation& Location = LookUp(*Only, Address);
            if (!Location.Found())
                Py_RETURN_NONE;
            return Self->Strs().Str(Location.Location());
        }
        const TSetLookup* Lookup = LookUpArgument(Set, AText);
        if (!Lookup)
            return nullptr;
        if (!Lookup->Found())
            Py_RETURN_NONE;
        return Self->Strs().Str(Lookup->Location());
    } catch (py::error_already_set& Error) {
        Error.restore();
    } catch (const py::builtin_exception& Error) {
        Error.set_error();
    } catch (const std::exception& Error) {
        PyErr_SetString(PyExc_RuntimeError, Error.what());
    }
    return nullptr;
}

PyMethodDef DatabaseLookupMethod = {
    "lookup", reinterpret_cast<PyCFunction>(DatabaseLookup), METH_O,
    "lookup(text, /)\n--\n\n"
    "The location of the address text, as tessarune-cli lookup prints it: the\n"
    "country and local texts joined, the publisher mark removed, trimmed; from\n"
    "the first file of the set that holds a range for the address. text is a\n"
    "str or bytes in the form ipaddress reads (\"1.2.3.4\"), 4 bytes packed, an\n"
    "int or an ipaddress.IPv4Address; where the set holds IPv6, also an IPv6\n"
    "address in any RFC 4291 form (a zone allowed), 16 bytes packed or an\n"
    "ipaddress.IPv6Address, an IPv4-mapped one answered as its IPv4 address.\n"
    "None when the address lies in no range; ValueError when text is no\n"
    "address (lookup_lines reads lines as the tool does)."};

py::object Locate(const TPyDatabase& ASelf, const py::handle& AText)
{
    const TDatabaseSet& Set = ASelf.Set();
    PyObject* Result = nullptr;
    if (const TQQWryDatabase* Only = Set.OnlyQQWry()) {
        const TQQWryLocation& Location = LookUp(*Only, AddressArgument(AText));
        if (!Location.Found())
            return py::none();
        Result = NewLocation(Location);
    } else {
        const TSetLookup* Lookup = LookUpArgument(Set, AText.ptr());
        if (!Lookup)
            throw py::error_already_set();
        Result = Lookup->NewLocation();
    }
    if (!Result)
        throw py::error_already_set();
    return py::reinterpret_steal<py::object>(Result);
}

bool Contains(const TPyDatabase& ASelf, const py::handle& AText)
{
    const TDatabaseSet& Set = ASelf.Set();
    if (const TQQWryDatabase* Only = Set.OnlyQQWry()) {
        std::uint32_t Address = 0;
        if (ReadAddressArgument(AText.ptr(), Address))
            return LookUp(*Only, Address).Found();
    } else if (const TSetLookup* Lookup = LookUpArgument(Set, AText.ptr())) {
        return Lookup->Found();
    }
    // What is no address is in no database.
    if (!PyErr_ExceptionMatches(PyExc_ValueError))
        throw py::error_already_set();
    PyErr_Clear();
    return false;
}

// ---- Many lookups at once ------------------------------------------------------

// From this many addresses on, lookup_many looks up on several threads.
constexpr std::size_t ParallelLookups = 50000;

// The locations that one thread's lookups found, each distinct text kept
// once: the results become one Python str each.
class TLocationTable {
public:
    static constexpr std::uint32_t NotFound = ~0u;

    std::uint32_t Id(std::string_view ALocation)
    {
        // Lookups in address order mostly find the location found last.
        if (FLast != NotFound && FTexts[FLast] == ALocation)
            return FLast;
        const auto Known = FIds.find(ALocation);
        if (Known != FIds.end())
            return FLast = Known->second;
        const std::string_view Kept = FTexts.emplace_back(ALocation);
        FLast = static_cast<std::uint32_t>(FTexts.size() - 1);
        FIds.emplace(Kept, FLast);
        return FLast;
    }

    // A str for each text, in the order of their ids.
    std::vector<py::object> Strs(TStrCache& ACache) const
    {
        std::vector<py::object> Result;
        Result.reserve(FTexts.size());
        for (const std::string& Text : FTexts) {
            PyObject* Str = ACache.Str(Text);
            if (!Str)
                throw py::error_already_set();
            Result.push_back(py::reinterpret_steal<py::object>(Str));
        }
        return Result;
    }

private:
    std::deque<std::string> FTexts;  // a deque never moves what it holds
    std::unordered_map<std::string_view, std::uint32_t> FIds;
    std::uint32_t FLast = NotFound;
};

// An address to look up, and the number of the text it was read from.
struct TAddressOfText {
    std::uint32_t Address;
    std::uint32_t Text;
};
// The same of an IPv6 address, or an IPv4 one as ::ffff:a.b.c.d.
struct TIPv6AddressOfText {
    TIPv6Address Address;
    std::uint32_t Text;
};

bool ReadArgument(PyObject* AItem, std::uint32_t& AAddress)
{
    return ReadAddressArgument(AItem, AAddress);
}

bool ReadArgument(PyObject* AItem, TIPv6Address& AAddress)
{
    return ReadAnyAddressArgument(AItem, AAddress);
}

// The addresses of the texts AItems, as lookup reads each (IPv6 too for
// TIPv6AddressOfText), in the texts' order. Raises what lookup raises,
// naming the text's place. Needs the interpreter lock.
template <typename TItem>
std::vector<TItem> ReadAddresses(PyObject* const* AItems, std::size_t ACount, std::size_t AFirstPlace = 0)
{
    std::vector<TItem> Addresses;
    Addresses.reserve(ACount);
    for (std::size_t I = 0; I < ACount; ++I) {
        decltype(TItem::Address) Address{};
        const std::size_t Place = AFirstPlace + I;
        if (!ReadArgument(AItems[I], Address)) {
            // The text's place before what lookup would say.
            if (PyErr_ExceptionMatches(PyExc_ValueError)) {
                py::error_already_set Error;
                PyErr_Format(PyExc_ValueError, "texts[%zu]: %S", Place, Error.value().ptr());
            }
            throw py::error_already_set();
        }
        Addresses.push_back({Address, static_cast<std::uint32_t>(Place)});
    }
    return Addresses;
}

// Work on many addresses is cut into this many pieces for each thread,
// which the threads take one after the other as they get through them:
// where one processor is quicker than another its thread takes more,
// rather than waiting at the end for a thread given as much on a slower.
constexpr std::size_t PiecesPerThread = 8;

// The number of pieces for AThreads threads.
std::size_t PieceCount(std::size_t AThreads)
{
    return AThreads == 1 ? 1 : AThreads * PiecesPerThread;
}

// Calls APiece(piece, thread) for each of APieces pieces on AThreads
// threads, this one and AThreads - 1 of their own, each taking the next
// piece not yet taken; thread is the taker's number, from 0.
void RunPieces(std::size_t APieces, std::size_t AThreads,
               const std::function<void(std::size_t APiece, std::size_t AThread)>& APiece)
{
    std::atomic<std::size_t> Next{0};
    const auto Take = [&](std::size_t AThread) {
        for (std::size_t Piece; (Piece = Next.fetch_add(1, std::memory_order_relaxed)) < APieces;)
            APiece(Piece, AThread);
    };
    std::vector<std::thread> Helpers;
    Helpers.reserve(AThreads);  // a vector that grew could throw with threads running
    for (std::size_t T = 1; T < AThreads; ++T) {
        try {
            Helpers.emplace_back(Take, T);
        } catch (const std::system_error&) {  // no more threads to be had: those running take all
            break;
        }
    }
    Take(0);
    for (std::thread& Helper : Helpers)
        Helper.join();
}

// Where piece APiece of APieces equal pieces of [0, ACount) begins.
std::size_t PieceStart(std::size_t ACount, std::size_t APieces, std::size_t APiece)
{
    return ACount * APiece / APieces;
}

// Calls APart(first, last) for AParts equal parts of [0, ACount) on
// AThreads threads, as RunPieces.
void RunParts(std::size_t ACount, std::size_t AParts, std::size_t AThreads,
              const std::function<void(std::size_t, std::size_t)>& APart)
{
    RunPieces(AParts, AThreads, [&](std::size_t APiece, std::size_t) {
        APart(PieceStart(ACount, AParts, APiece), PieceStart(ACount, AParts, APiece + 1));
    });
}

// ReadAddresses for IPv4, on AThreads threads: a str of ASCII characters
// (nearly every text) is read from its characters alone, which needs no
// call into Python. This thread holds the interpreter lock meanwhile, so
// no Python code runs and every text stays as it is. The other texts, and
// those that are no address, are read afterwards in order, as lookup reads
// them, so that the first that fails raises what it always raised.
std::vector<TAddressOfText> ReadAddressesOnThreads(PyObject* const* AItems, std::size_t ACount, std::size_t AThreads)
{
    std::vector<TAddressOfText> Addresses(ACount);
    std::vector<std::uint8_t> Unread(ACount);
    RunParts(ACount, PieceCount(AThreads), AThreads, [&](std::size_t AFirst, std::size_t ALast) {
        for (std::size_t I = AFirst; I < ALast; ++I) {
            PyObject* const Item = AItems[I];
            Addresses[I].Text = static_cast<std::uint32_t>(I);
            Unread[I] = !(PyUnicode_CheckExact(Item) && PyUnicode_IS_COMPACT_ASCII(Item) &&
                          StrictStrToIP(std::string_view(static_cast<const char*>(PyUnicode_DATA(Item)),
                                                         static_cast<std::size_t>(PyUnicode_GET_LENGTH(Item))),
                                        Addresses[I].Address));
        }
    });
    for (std::size_t I = 0; I < ACount; ++I)
        if (Unread[I])
            Addresses[I] = ReadAddresses<TAddressOfText>(AItems + I, 1, I).front();
    return Addresses;
}

// AAddresses grouped by their top 12 bits (a counting sort) into AOrdered:
// lookups one after the other then read neighbouring entries of the index
// and mostly find the same location, several times quicker than in random
// order.
void GroupByTopBits(std::span<const TAddressOfText> AAddresses, TAddressOfText* AOrdered)
{
    constexpr int GroupBits = 12;
    std::vector<std::uint32_t> GroupStarts((std::size_t(1) << GroupBits) + 1);
    for (const TAddressOfText& Address : AAddresses)
        ++GroupStarts[(Address.Address >> (32 - GroupBits)) + 1];
    for (std::size_t Group = 1; Group < GroupStarts.size(); ++Group)
        GroupStarts[Group] += GroupStarts[Group - 1];
    for (const TAddressOfText& Address : AAddresses)
        AOrdered[GroupStarts[Address.Address >> (32 - GroupBits)]++] = Address;
}

// AAddresses in the order they are looked up in: in AThreads equal parts,
// each grouped by GroupByTopBits on a thread. Smaller parts would group
// fewer neighbours together.
std::vector<TAddressOfText> InLookupOrder(const std::vector<TAddressOfText>& AAddresses, std::size_t AThreads)
{
    std::vector<TAddressOfText> Ordered(AAddresses.size());
    RunParts(AAddresses.size(), AThreads, AThreads, [&](std::size_t AFirst, std::size_t ALast) {
        GroupByTopBits(std::span(AAddresses).subspan(AFirst, ALast - AFirst), Ordered.data() + AFirst);
    });
    return Ordered;
}

// What lookup_many found, its addresses in the order looked up in: for
// each the number of its location in the table of the thread that looked
// it up. The addresses are looked up in pieces, for each thread
// PiecesPerThread, within as many parts as threads: each part holds the
// addresses of a run of texts, and each piece one thread's lookups.
template <typename TItem>
struct TFoundLocations {
    TFoundLocations(std::vector<TItem> AOrdered, std::size_t AThreads)
        : Ordered(std::move(AOrdered)),
          Ids(Ordered.size()),
          Pieces(PieceCount(AThreads)),
          Takers(Pieces),
          Locations(AThreads),
          Errors(AThreads)
    {
    }

    std::size_t PieceStart(std::size_t APiece) const { return Tessarune::PieceStart(Ordered.size(), Pieces, APiece); }

    std::vector<TItem> Ordered;
    std::vector<std::uint32_t> Ids;  // by place in Ordered
    std::size_t Pieces;
    std::vector<std::size_t> Takers;         // by piece: the thread that looked it up
    std::vector<TLocationTable> Locations;   // by thread
    std::vector<std::exception_ptr> Errors;  // by thread
};

// Looks up the addresses of AFound without the interpreter lock, piece by
// piece as RunPieces hands them out. Each thread writes the ids of its own
// pieces, whose addresses lie side by side. ALookUpPiece(addresses,
// thread's locations, ids) gives an id for each address of a piece.
template <typename TItem, typename TLookUpPiece>
void LookUpInPieces(TFoundLocations<TItem>& AFound, TLookUpPiece&& ALookUpPiece)
{
    py::gil_scoped_release Unlocked;
    RunPieces(AFound.Pieces, AFound.Locations.size(), [&](std::size_t APiece, std::size_t AThread) {
        AFound.Takers[APiece] = AThread;
        if (AFound.Errors[AThread])
            return;
        const std::size_t First = AFound.PieceStart(APiece);
        const std::size_t Count = AFound.PieceStart(APiece + 1) - First;
        try {
            ALookUpPiece(std::span<const TItem>(AFound.Ordered).subspan(First, Count), AFound.Locations[AThread],
                         std::span(AFound.Ids).subspan(First, Count));
        } catch (...) {
            AFound.Errors[AThread] = std::current_exception();
        }
    });
}

// The lookups of a piece in one QQWry file, an id for each into AIds.
void LookUpPiece(const TQQWryDatabase& ADatabase, std::span<const TAddressOfText> APiece, TLocationTable& ALocations,
                 std::span<std::uint32_t> AIds)
{
    TQQWryLocation Location;
    for (std::size_t I = 0; I < APiece.size(); ++I)
        AIds[I] = ADatabase.Lookup(APiece[I].Address, Location) ? ALocations.Id(Location.Location())
                                                                : TLocationTable::NotFound;
}

// The same in a set that is not one QQWry file alone.
template <typename TItem>
void LookUpSetPiece(const TDatabaseSet& ASet, std::span<const TItem> APiece, TLocationTable& ALocations,
                    std::span<std::uint32_t> AIds)
{
    TSetLookup Lookup;
    for (std::size_t I = 0; I < APiece.size(); ++I)
        AIds[I] = Lookup.Find(ASet, APiece[I].Address) ? ALocations.Id(Lookup.Location()) : TLocationTable::NotFound;
}

// How many threads look up ACount addresses.
std::size_t ThreadCount(std::size_t ACount, const std::optional<int>& AThreads)
{
    if (AThreads && *AThreads < 1)
        throw py::value_error("threads must be at least 1");
    const std::size_t Wanted = AThreads ? static_cast<std::size_t>(*AThreads)
                               : ACount >= ParallelLookups ? DefaultThreads()
                                                           : 1;
    return std::max<std::size_t>(1, std::min(Wanted, ACount));
}

// Reads the addresses of the ACount texts AItems as TItem, then looks them
// up through ALookUpPiece (as LookUpInPieces takes it) on as many threads as
// ThreadCount gives; with AGrouped in the order InLookupOrder gives, else in
// the texts' order.
template <typename TItem, typename TLookUpPiece>
TFoundLocations<TItem> LookUpAll(PyObject* const* AItems, std::size_t ACount, const std::optional<int>& AThreads,
                                 bool AGrouped, TLookUpPiece&& ALookUpPiece)
{
    // The texts are read while the lock is held; the lookups need no more of
    // them. Every text gives an address, or the reading raises.
    const std::size_t Threads = ThreadCount(ACount, AThreads);
    std::vector<TItem> Addresses;
    if constexpr (std::is_same_v<TItem, TAddressOfText>)
        Addresses = ReadAddressesOnThreads(AItems, ACount, Threads);
    else
        Addresses = ReadAddresses<TItem>(AItems, ACount);
    if constexpr (std::is_same_v<TItem, TAddressOfText>)
        if (AGrouped)
            Addresses = InLookupOrder(Addresses, Threads);
    TFoundLocations<TItem> Found(std::move(Addresses), Threads);
    LookUpInPieces(Found, ALookUpPiece);
    for (const std::exception_ptr& Error : Found.Errors)
        if (Error)
            std::rethrow_exception(Error);
    return Found;
}

// The list of lookup_many: for each text the str of its location, or None.
template <typename TItem>
py::list ListOfLocations(TPyDatabase& ASelf, const TFoundLocations<TItem>& AFound)
{
    const std::size_t Count = AFound.Ordered.size();
    const std::size_t Threads = AFound.Locations.size();
    py::list Result(Count);
    // Every thread's strs in one row, a thread's from where Starts says,
    // None last.
    std::vector<py::object> Strs;
    std::vector<std::size_t> Starts;
    for (const TLocationTable& Locations : AFound.Locations) {
        Starts.push_back(Strs.size());
        for (py::object& Str : Locations.Strs(ASelf.Strs()))
            Strs.push_back(std::move(Str));
    }
    Strs.push_back(py::none());
    // The list is filled on threads, part by part, each part the texts of
    // its run, each thread counting the references it hands out; this
    // thread, holding the interpreter lock all along, adds them, as only
    // the lock's holder may change a count.
    std::vector<std::vector<std::uint32_t>> Uses(Threads);
    const std::size_t PiecesPerPart = AFound.Pieces / Threads;
    RunPieces(Threads, Threads, [&](std::size_t APart, std::size_t) {
        std::vector<std::uint32_t>& PartUses = Uses[APart];
        PartUses.assign(Strs.size(), 0);
        for (std::size_t Piece = APart * PiecesPerPart; Piece < (APart + 1) * PiecesPerPart; ++Piece) {
            const std::size_t Start = Starts[AFound.Takers[Piece]];
            for (std::size_t I = AFound.PieceStart(Piece); I < AFound.PieceStart(Piece + 1); ++I) {
                const std::uint32_t Id = AFound.Ids[I];
                const std::size_t Str = Id == TLocationTable::NotFound ? Strs.size() - 1 : Start + Id;
                PyList_SET_ITEM(Result.ptr(), static_cast<Py_ssize_t>(AFound.Ordered[I].Text), Strs[Str].ptr());
                ++PartUses[Str];
            }
        }
    });
    for (const std::vector<std::uint32_t>& PartUses : Uses)
        for (std::size_t Str = 0; Str < PartUses.size(); ++Str)
            for (std::uint32_t Use = 0; Use < PartUses[Str]; ++Use)
                Py_INCREF(Strs[Str].ptr());
    return Result;
}

py::list LookupMany(TPyDatabase& ASelf, const py::handle& ATexts, std::optional<int> AThreads)
{
    const std::shared_ptr<const TDatabaseSet> Set = ASelf.OpenSet();
    if (PyUnicode_Check(ATexts.ptr()) || PyBytes_Check(ATexts.ptr()))
        throw py::type_error("texts must be an iterable of addresses, not one text; lookup takes one");
    const auto Sequence =
        py::reinterpret_steal<py::object>(PySequence_Fast(ATexts.ptr(), "texts must be iterable"));
    if (!Sequence)
        throw py::error_already_set();
    const std::size_t Count = static_cast<std::size_t>(PySequence_Fast_GET_SIZE(Sequence.ptr()));
    if (Count >= TLocationTable::NotFound)
        throw py::value_error("too many texts for one call");
    PyObject* const* Items = PySequence_Fast_ITEMS(Sequence.ptr());
    const auto InSet = [&](auto APiece, TLocationTable& ALocations, std::span<std::uint32_t> AIds) {
        LookUpSetPiece(*Set, APiece, ALocations, AIds);
    };
    if (const TQQWryDatabase* Only = Set->OnlyQQWry())
        return ListOfLocations(ASelf, LookUpAll<TAddressOfText>(Items, Count, AThreads, true,
                                                                [&](auto APiece, TLocationTable& ALocations,
                                                                    std::span<std::uint32_t> AIds) {
                                                                    LookUpPiece(*Only, APiece, ALocations, AIds);
                                                                }));
    if (Set->HoldsIPv6())
        return ListOfLocations(ASelf, LookUpAll<TIPv6AddressOfText>(Items, Count, AThreads, false, InSet));
    return ListOfLocations(ASelf, LookUpAll<TAddressOfText>(Items, Count, AThreads, false, InSet));
}

// ---- Lines of text ----------------------------------------------------------

// A batch's output written straight into a bytes object made before the
// batch, as large as most outputs of its input: the pages never written
// are never touched, and the object is cut to its size after, in place.
// What goes past its end waits in memory of its own. Written without the
// interpreter lock; made and taken with it.
class TBytesOutput final : public TLineSink {
public:
    explicit TBytesOutput(std::size_t AExpected)
        : FBytes(py::reinterpret_steal<py::object>(PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(AExpected))))
    {
        if (!FBytes) {
            // Too large to set aside: all goes to the overflow.
            PyErr_Clear();
            FBytes = py::reinterpret_steal<py::object>(PyBytes_FromStringAndSize(nullptr, 0));
            if (!FBytes)
                throw py::error_already_set();
        }
        FData = PyBytes_AS_STRING(FBytes.ptr());
        FCapacity = static_cast<std::size_t>(PyBytes_GET_SIZE(FBytes.ptr()));
        AdviseHugePages(FData, FCapacity);
    }

    void Write(std::string_view ALines) override
    {
        const std::size_t Fits = FOverflow.empty() ? std::min(ALines.size(), FCapacity - FUsed) : 0;
        if (Fits > 0)
            std::memcpy(FData + FUsed, ALines.data(), Fits);
        FUsed += Fits;
        FOverflow.append(ALines.substr(Fits));
    }

    py::bytes Take()
    {
        PyObject* Bytes = FBytes.release().ptr();
        if (!FOverflow.empty()) {
            Py_DECREF(Bytes);
            Bytes = PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(FUsed + FOverflow.size()));
            if (!Bytes)
                throw py::error_already_set();
            std::memcpy(PyBytes_AS_STRING(Bytes), FData, FUsed);
            std::memcpy(PyBytes_AS_STRING(Bytes) + FUsed, FOverflow.data(), FOverflow.size());
        } else if (_PyBytes_Resize(&Bytes, static_cast<Py_ssize_t>(FUsed)) != 0) {
            throw py::error_already_set();
        }
        return py::reinterpret_steal<py::bytes>(Bytes);
    }

private:
    py::object FBytes;
    char* FData = nullptr;
    std::size_t FCapacity = 0;
    std::size_t FUsed = 0;
    std::string FOverflow;
};

// What a batch writes for the bytes of AInput, made without the interpreter
// lock: AWrite, the batch's own work, from memory to memory; a byte order
// mark at the start skipped when ASkipMark.
py::bytes BatchOutputUnlocked(const py::object& AInput, bool ASkipMark,
                              const std::function<void(TLineSource&, TLineSink&)>& AWrite)
{
    if (!PyBytes_Check(AInput.ptr()))
        throw py::type_error(std::string("data must be bytes, not ") + Py_TYPE(AInput.ptr())->tp_name +
                             "; a str becomes bytes with data.encode()");
    std::string_view Input(PyBytes_AS_STRING(AInput.ptr()), static_cast<std::size_t>(PyBytes_GET_SIZE(AInput.ptr())));
    if (ASkipMark)
        Input = WithoutByteOrderMark(Input);
    // A short line and its location take some three times the line.
    constexpr std::size_t ExpectedGrowth = 4;
    TBytesOutput Output(ExpectedGrowth * Input.size() + BlockSize);
    {
        py::gil_scoped_release Unlocked;
        TMemoryLines Lines(Input);
        AWrite(Lines, Output);
    }
    return Output.Take();
}

// From this many bytes of lines on, lookup_lines and extract_lines work on
// several threads: a few blocks for each.
constexpr std::size_t ParallelLineBytes = 4 * BlockSize;

unsigned LineThreads(const py::object& AInput, const std::optional<int>& AThreads)
{
    const std::size_t Bytes = PyBytes_Check(AInput.ptr()) ? static_cast<std::size_t>(PyBytes_GET_SIZE(AInput.ptr())) : 0;
    return static_cast<unsigned>(ThreadCount(Bytes >= ParallelLineBytes ? ParallelLookups : 1, AThreads));
}

py::bytes DatabaseLookupLines(const TPyDatabase& ASelf, const py::object& AInput, const std::optional<int>& AThreads)
{
    const std::shared_ptr<const TDatabaseSet> Database = ASelf.OpenSet();
    const unsigned Threads = LineThreads(AInput, AThreads);
    return BatchOutputUnlocked(AInput, true,
                               [&](TLineSource& AIn, TLineSink& AOut) { LookupLines(Database, AIn, AOut, Threads); });
}

py::bytes DatabaseExtractLines(const TPyDatabase& ASelf, const py::object& AInput, const std::optional<int>& AThreads)
{
    const std::shared_ptr<const TDatabaseSet> Database = ASelf.OpenSet();
    const unsigned Threads = LineThreads(AInput, AThreads);
    TAnnotationOptions Options;
    Options.OnlyAddresses = true;
    // IPv6 addresses count where the set holds them, as summary counts them.
    Options.Selection.IPv6 = Database->HoldsIPv6();
    return BatchOutputUnlocked(AInput, false, [&](TLineSource& AIn, TLineSink& AOut) {
        AnnotateLines(*Database, AIn, AOut, Options, Threads);
    });
}

// ---- Iterating over the records ---------------------------------------------

// Every record of the set's first file, a QQWry file, in order, through a
// cursor reader of its own.
class TRecordIterator {
public:
    explicit TRecordIterator(py::object ADatabase)
        : FOwner(std::move(ADatabase)), FReader(FOwner.cast<const TPyDatabase&>().FirstQQWry())
    {
    }

    py::object Next()
    {
        const std::shared_ptr<const TQQWryDatabase>& Database = FOwner.cast<const TPyDatabase&>().FirstQQWry();
        if (FNext >= FReader.RecCount() || !FReader.Seek(FNext))
            throw py::stop_iteration();
        ++FNext;
        const std::string Start = RemoveBlanks(FReader.StartIP());
        const std::string End = RemoveBlanks(FReader.EndIP());
        std::uint32_t StartValue = 0;
        PlainStrToIP(Start, StartValue);
        TQQWryLocation AtStart;  // what Find gives for the record's start address
        Database->Lookup(StartValue, AtStart);
        PyObject* Result = NewLocation(Start, End, FReader.Country(), FReader.Local(), AtStart.Location());
        if (!Result)
            throw py::error_already_set();
        return py::reinterpret_steal<py::object>(Result);
    }

private:
    py::object FOwner;  // the Database, which may be closed meanwhile
    TQQWry FReader;
    std::uint32_t FNext = 0;
};

// ---- The module -------------------------------------------------------------

void LoadPythonTypes()
{
    const py::module_ Types = py::module_::import("tessarune._types");
    const py::object Location = Types.attr("Location");
    const py::object HeaderError = Types.attr("HeaderError");
    if (!PyType_Check(Location.ptr()) ||
        !PyType_IsSubtype(reinterpret_cast<PyTypeObject*>(Location.ptr()), &PyTuple_Type))
        throw py::type_error("tessarune._types.Location must be a tuple type");
    PythonTypes.Location = reinterpret_cast<PyTypeObject*>(Location.inc_ref().ptr());
    PythonTypes.HeaderError = HeaderError.inc_ref().ptr();
    const py::module_ IPAddress = py::module_::import("ipaddress");
    PythonTypes.IPv4Address = py::object(IPAddress.attr("IPv4Address")).inc_ref().ptr();
    PythonTypes.IPv6Address = py::object(IPAddress.attr("IPv6Address")).inc_ref().ptr();
}

}  // namespace
}  // namespace Tessarune

PYBIND11_MODULE(_tessarune, Module)
{
    using namespace Tessarune;
    Module.doc() = "The Tessarune reader core; use it through the package tessarune.";
    Module.attr("__version__") = TESSARUNE_VERSION;
    LoadPythonTypes();
    py::register_exception_translator(TranslateReaderErrors);

    py::class_<TRecordIterator>(Module, "RecordIterator", "Every record of a QQWry file in order.")
        .def("__iter__", [](py::object ASelf) { return ASelf; })
        .def("__next__", &TRecordIterator::Next);

    py::class_<TPyDatabase> Database(Module, "Database", R"(An open set of database files: QQWry files and MMDB files.

Database(path=None, mark=None) reads the whole of each file at once. path
is a path (str, bytes or os.PathLike, relative to the current working
directory) or a list or tuple of them: a set, where each address is
answered by the first file that holds a range for it. Each file is read as
MMDB when its bytes are an MMDB file's, else as QQWry. None names the set
as tessarune-cli finds it: the list in the environment variable
TESSARUNE_DB (split at os.pathsep), else the first QQWry.dat and the first
Tessarune.mmdb of the current directory, the user's data folder and the
installed sample, else QQWry.dat here. mark is the publisher mark removed
from every text of a QQWry file ("TSR.TEST" when None).

Raises OSError (FileNotFoundError for a missing file) when a file cannot be
opened, HeaderError when a QQWry file's header is unusable or libmaxminddb
refuses an MMDB file, each naming the file; ValueError for a mark that
cannot be one. One Database may be used from many threads at once.)");
    Database
        .def(py::init<const py::object&, const std::optional<std::string>&>(), py::arg("path") = py::none(),
             py::arg("mark") = py::none())
        .def("locate", &Locate, py::arg("text"), R"(The range and texts of the address text, as lookup takes it.

A Location(start, end, country, local, location): start and end the
range's (an MMDB file's network's) first and last address, dotted for
IPv4, in RFC 5952's form for IPv6; country and local as the record holds
them (a QQWry file's publisher mark removed, not trimmed), location as
lookup gives it. None when the address lies in no range; ValueError when
text is no address.)")
        .def("lookup_many", &LookupMany, py::arg("texts"), py::arg("threads") = py::none(),
             R"(lookup for every text of the iterable texts, in order, as a list.

ValueError names the first text that is no address. The texts are read first; the lookups then run without the interpreter
lock, in the order of the addresses, on several threads for many:
threads=None takes one for fewer than 50,000 addresses and one for each core
from there on; a number sets it.)")
        .def("lookup_lines", &DatabaseLookupLines, py::arg("data"), py::arg("threads") = py::none(),
             R"(What tessarune-cli lookup prints for data (bytes) as its standard input.

Lines end at LF, a CR before the LF is not part of the line, a last line
without LF counts; empty lines are skipped; every other line comes back
unchanged, followed by "----", its location (empty when not found) and LF.
A line is read as IPv6 too where the set holds IPv6. Runs without the
interpreter lock: threads=None takes one thread below 4 MiB of data and one
for each core from there on, in input order; a number sets it.)")
        .def("extract_lines", &DatabaseExtractLines, py::arg("data"), py::arg("threads") = py::none(),
             R"(What tessarune-cli annotate --only-addresses prints for data (bytes) as its standard input.

Every address found in the free text of the lines, in order, followed
by "----", its location (empty when not found) and LF. Runs without the
interpreter lock, on threads as lookup_lines does.)")
        .def("__contains__", &Contains, "Whether text is an address that lies in a range: lookup(text) is not None.")
        .def("close", &TPyDatabase::Close, "Releases the files' memory; later calls raise ValueError.")
        .def_property_readonly("closed", &TPyDatabase::Closed, "Whether close() was called.")
        .def_property_readonly("path", &TPyDatabase::Path,
                               "The path the database was opened with, or the list of them (as os.fspath gives each).")
        .def_property_readonly(
            "publisher", [](const TPyDatabase& ASelf) { return ASelf.Set().Members().front().Publisher(); },
            "The first file's publisher: a QQWry file's version record's text, an MMDB file's description.")
        .def_property_readonly(
            "edition", [](const TPyDatabase& ASelf) { return ASelf.Set().Members().front().Edition(); },
            "The first file's edition: a QQWry file's version record's text, the day an MMDB file was built "
            "(YYYY-MM-DD, UTC).")
        .def("__len__", [](const TPyDatabase& ASelf) { return ASelf.FirstQQWry()->RecCount(); },
             "The number of records of the first file; TypeError when it is MMDB.")
        .def(
            "__bool__",
            [](const TPyDatabase& ASelf) {
                ASelf.Set();
                return true;
            },
            "True: a set is never empty (ValueError once closed).")
        .def(
            "__iter__", [](py::object ASelf) { return std::make_unique<TRecordIterator>(std::move(ASelf)); },
            "The Location of every record of the first file in order, as tessarune-cli dump lists them; "
            "TypeError when it is MMDB.")
        .def("__enter__", [](py::object ASelf) {
            ASelf.cast<const TPyDatabase&>().Set();
            return ASelf;
        })
        .def("__exit__", [](TPyDatabase& ASelf, const py::args&) { ASelf.Close(); })
        .def("__repr__", [](const TPyDatabase& ASelf) {
            const std::string Path = py::repr(ASelf.Path());
            if (ASelf.Closed())
                return "<tessarune.Database " + Path + " closed>";
            const TSetMember& First = ASelf.Set().Members().front();
            if (!First.QQWry)
                return "<tessarune.Database " + Path + ">";
            return "<tessarune.Database " + Path + " records=" + std::to_string(First.QQWry->RecCount()) + ">";
        });
    Database.attr("lookup") = py::reinterpret_steal<py::object>(
        PyDescr_NewMethod(reinterpret_cast<PyTypeObject*>(Database.ptr()), &DatabaseLookupMethod));
}
