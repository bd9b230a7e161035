#!/usr/bin/env python3
"""Writes the structured seeds of the fuzz targets whose inputs are containers
of records: a seed for each branch of the reader. Game records are taken from
fuzz_matchrecord's seeds. Run by hand from the repository's root when a format
changes:  python3 fuzz/make-seeds.py"""
import base64
import json
import os
import plistlib
import struct

CORPUS = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'corpus')


def record(name):
    with open(os.path.join(CORPUS, 'fuzz_matchrecord', name), 'rb') as f:
        return f.read()


def write(target, name, data):
    folder = os.path.join(CORPUS, target)
    os.makedirs(folder, exist_ok=True)
    if isinstance(data, str):
        data = data.encode('utf-8')
    with open(os.path.join(folder, name), 'wb') as f:
        f.write(data)


# --- fuzz_bugreport: keyed archives ---

def archive(objects, top, binary=False):
    ref = (lambda n: plistlib.UID(n)) if binary else (lambda n: {'CF$UID': n})
    root = {'$archiver': 'NSKeyedArchiver', '$version': 100000,
            '$top': {k: (ref(v[1]) if isinstance(v, tuple) else v) for k, v in top.items()},
            '$objects': ['$null'] + objects}
    return plistlib.dumps(root, fmt=plistlib.FMT_BINARY if binary else plistlib.FMT_XML)


def report_top(rewind=3, opponent=1, message=2, image=0, game=3):
    return {'VNHBugReportOpponent': ('ref', opponent), 'VNHBugReportMessage': ('ref', message),
            'VNHBugReportGameplayImage': ('ref', image), 'VNHBugReportGameState': ('ref', game),
            'VNHMovesToRewind': rewind}


def bugreport_seeds():
    finished = record('finished-rematch')
    running = record('running-online-game')
    png = b'\x89PNG\r\n\x1a\n' + bytes(24)
    objects = ['Korvel', 'Discarded a red ten\nlate in the game', running]
    write('fuzz_bugreport', 'binary-with-uids.vnhbugreport', archive(objects, report_top(), binary=True))
    write('fuzz_bugreport', 'finished-game-with-picture.vnhbugreport',
          archive(['Wendra', 'the end', finished, png], report_top(rewind=120, image=4)))
    write('fuzz_bugreport', 'rewind-negative.vnhbugreport', archive(objects, report_top(rewind=-5)))
    write('fuzz_bugreport', 'rewind-beyond-32-bits.vnhbugreport', archive(objects, report_top(rewind=1 << 40)))
    write('fuzz_bugreport', 'rewind-as-text.vnhbugreport', archive(objects, dict(report_top(), VNHMovesToRewind='3')))
    write('fuzz_bugreport', 'no-game.vnhbugreport',
          archive(objects, {k: v for k, v in report_top().items() if k != 'VNHBugReportGameState'}))
    write('fuzz_bugreport', 'reference-past-the-objects.vnhbugreport', archive(objects, report_top(opponent=9)))
    write('fuzz_bugreport', 'message-refers-to-data.vnhbugreport', archive(objects, report_top(message=3)))
    write('fuzz_bugreport', 'game-refers-to-a-string.vnhbugreport', archive(objects, report_top(game=1)))
    write('fuzz_bugreport', 'integer-where-a-reference-goes.vnhbugreport',
          archive(objects, dict(report_top(), VNHBugReportOpponent=7)))
    write('fuzz_bugreport', 'truncated-game.vnhbugreport',
          archive(['Osgar', 'cut', running[:len(running) // 2]], report_top()))
    write('fuzz_bugreport', 'objects-not-a-list.vnhbugreport',
          plistlib.dumps({'$archiver': 'NSKeyedArchiver', '$top': {'VNHBugReportGameState': {'CF$UID': 1}},
                          '$objects': 'none'}))
    write('fuzz_bugreport', 'top-not-a-dictionary.vnhbugreport',
          plistlib.dumps({'$archiver': 'NSKeyedArchiver', '$top': ['x'], '$objects': ['$null']}))
    write('fuzz_bugreport', 'a-list.vnhbugreport', plistlib.dumps(['$null', 1, 2]))


# --- fuzz_storerows: the target's own row format ---

def cell_null():
    return b'\x00'


def cell_int(v):
    return b'\x01' + struct.pack('<q', v)


def cell_real(v):
    return b'\x02' + struct.pack('<d', v)


def cell_text(s):
    b = s.encode('utf-8') if isinstance(s, str) else s
    return b'\x03' + struct.pack('<H', len(b)) + b


def cell_blob(b):
    return b'\x04' + struct.pack('<H', len(b)) + b


def cell_edge(i):
    return b'\x05' + bytes([i])


# Entities in the model's order: game, result, player, stats, pairing.
GAME, RESULT, PLAYER, STATS, PAIRING = range(5)


def row(entity, *cells):
    return bytes([entity]) + b''.join(cells)


def storerows_seeds():
    diff = json.dumps({'mySkillBefore': 0.5, 'mySkillAfter': 0.535, 'opponentSkillBefore': 0.5,
                       'opponentSkillAfter': 0.465, 'myLevelBefore': 1, 'myLevelAfter': 2, 'achieved': ['first_win']})
    rows = [
        row(PLAYER, cell_text('ME:1'), cell_text('Ann'), cell_null()),
        row(PLAYER, cell_text('AI:M2'), cell_text('Korvel'), cell_text('korvel')),
        row(STATS, cell_text('ME:1'), cell_text('ME:1'), cell_int(3), cell_int(1), cell_int(2), cell_int(112),
            cell_real(0.53), cell_int(2), cell_int(5), cell_int(0)),
        row(PAIRING, cell_text('ME:1'), cell_text('AI:M2'), cell_int(3), cell_int(1), cell_int(2), cell_int(112),
            cell_int(90)),
        row(GAME, cell_text('0f8fad5b-d9cb-469f-a165-70867728950e'), cell_blob(record('running-online-game')),
            cell_real(1.7e9), cell_real(1.7e9 + 60), cell_text('ME:1'), cell_text('AI:M2'), cell_int(0), cell_int(31),
            cell_int(0), cell_int(0), cell_int(1)),
        row(GAME, cell_text('a1'), cell_blob(record('tutorial')), cell_real(1.6e9), cell_real(1.6e9), cell_text('ME:1'),
            cell_text('AI:1'), cell_int(0), cell_int(40), cell_int(0), cell_int(3), cell_int(0)),
        row(RESULT, cell_text('a1'), cell_int(0), cell_text('ME:1'), cell_text('AI:1'), cell_real(1.6e9), cell_int(61),
            cell_int(40), cell_int(1), cell_int(2), cell_int(0), cell_text(diff)),
    ]
    write('fuzz_storerows', 'a-whole-store', b'\x00' + b''.join(rows))
    # Tables of an older model that lack columns, with the metadata of version 1.
    write('fuzz_storerows', 'older-tables', b'\x03' + bytes([3, 4, 1, 5, 2]) + b'\x01' + cell_int(1) + b''.join(rows[:5]))
    # Metadata of every kind, and more than one row of it.
    write('fuzz_storerows', 'odd-metadata', b'\x02\x03' + cell_text('2') + cell_real(9.5) + cell_blob(b'\x01') +
          rows[4])
    # Every column of the wrong kind, and numbers at the edges of the widths.
    write('fuzz_storerows', 'wrong-kinds', b'\x00' +
          row(GAME, cell_int(5), cell_text('not a record'), cell_text('yesterday'), cell_blob(b'\x00'),
              cell_int(-1), cell_real(2.5), cell_edge(0), cell_edge(1), cell_edge(2), cell_edge(3), cell_text('YES')) +
          row(RESULT, cell_blob(b'x'), cell_edge(4), cell_int(2 ** 40), cell_null(), cell_text('x'), cell_edge(5),
              cell_edge(7), cell_real(-0.0), cell_int(-9), cell_text('2'), cell_text('{"achieved":{}}')) +
          row(STATS, cell_null(), cell_text('ME:1'), cell_edge(10), cell_edge(11), cell_text('9'), cell_real(1e300),
              cell_text('nan'), cell_int(-3), cell_int(99), cell_int(7)))
    write('fuzz_storerows', 'results-with-odd-json', b'\x00' + b''.join(
        row(RESULT, cell_text('r%d' % i), cell_int(i), cell_text('ME:1'), cell_text('AI:1'), cell_real(1e9), cell_int(1),
            cell_int(2), cell_int(3), cell_int(i - 1), cell_int(i % 3), cell_text(text))
        for i, text in enumerate(['[]', 'null', '{"mySkillBefore":"x","myLevelAfter":1e400}', '{', '\xff'])))


# --- fuzz_feedback: the service's answers ---

def feedback_seeds():
    def answer(messages, **extra):
        body = {'status': 'success', 'token': 'T', 'feedback': {'messages': messages}}
        body.update(extra)
        return json.dumps(body)
    confirmed = {'id': 3, 'token': 'pendingtoken', 'text': 'pending', 'created_at': '2026-05-08T07:08:09Z'}
    write('fuzz_feedback', 'confirms-the-sending-message', answer([confirmed]))
    write('fuzz_feedback', 'new-messages-of-every-kind', answer([
        {'id': 4, 'clean_text': 'clean', 'text': 'raw', 'name': 'Support', 'email': 'help@example.invalid',
         'created_at': '2026-05-09T07:08:09Z'},
        {'id': 5, 'text': 'no date'},
        {'id': 6, 'text': 'odd date', 'created_at': '2026-13-40T99:99:99Z'},
        {'id': 7, 'created_at': '2026-05-09T07:08:09Z'},
        {'id': 2, 'text': 'known already'},
        {'id': '8', 'text': 'id as text'},
        {'text': 'no id'},
        'not an entry',
        {'id': 9, 'text': 7, 'name': ['x'], 'email': None}]))
    write('fuzz_feedback', 'the-users-own-message-last',
          answer([{'id': 10, 'text': 'mine', 'email': 'a@x', 'created_at': '2030-01-01T00:00:00Z'}]))
    write('fuzz_feedback', 'no-token', json.dumps({'status': 'success', 'feedback': {'messages': []}}))
    write('fuzz_feedback', 'feedback-not-an-object', json.dumps({'status': 'success', 'token': 'T', 'feedback': []}))
    write('fuzz_feedback', 'messages-not-a-list',
          json.dumps({'status': 'success', 'token': 'T', 'feedback': {'messages': {'id': 1}}}))
    write('fuzz_feedback', 'status-not-text', json.dumps({'status': 1, 'token': 'T', 'feedback': {}}))
    write('fuzz_feedback', 'a-list', json.dumps([{'status': 'success'}]))
    write('fuzz_feedback', 'not-utf8', b'{"status":"\xff"}')


# --- fuzz_tutorialtable: the German table, a zero byte, the English overrides ---

def tutorial_seeds():
    german = {
        'kVNHHintIntroductionBasic': {'emoticon': 'Smile', 'cancelCondition': ['None'], 'texts': ['Hallo!']},
        'kVNHHintPoints1': {'itemHelp': ['PlayCard', 'DrawFromPile', 'UndoMove', 'UndoDiscard', 'DrawFromDiscard',
                                         'Discard', 'None'],
                            'cancelCondition': ['NextHint', 'NextAction', 'Dragging', 'CanceledCard'],
                            'lastImportantHint': 3, 'texts': ['a', 'b']},
        'kVNHHintOk': {'emoticon': 'Nobody', 'itemHelp': ['Fly'], 'texts': []},
        'kVNHHintYawn': {'emoticon': 4, 'itemHelp': 'PlayCard', 'cancelCondition': [1], 'texts': 'x',
                         'lastImportantHint': True, 'extra': None},
        'kVNHHintIdle': 'not an entry',
        'kVNHHintEnd': {'lastImportantHint': 2.5},
    }
    english = {'kVNHHintIntroductionBasic': {'texts': ['Hello!'], 'emoticon': 'Wink'},
               'kVNHHintOnlyInEnglish': {'texts': ['ignored']},
               'kVNHHintYawn': 'not an entry'}
    write('fuzz_tutorialtable', 'every-key-and-kind', json.dumps(german) + '\0' + json.dumps(english))
    write('fuzz_tutorialtable', 'english-not-json', json.dumps(german) + '\0[1,')
    write('fuzz_tutorialtable', 'german-not-an-object', '[]\0' + json.dumps(english))


# --- fuzz_gameservice: a call byte and a body; @MATCH, @ALICE, @BOB name the fuzzer's ---

CALLS = ['players', 'friends', 'friend-request', 'find-match', 'matches', 'match', 'end-turn', 'quit-in-turn',
         'quit-out-of-turn', 'end-match', 'remove', 'decline', 'report-scores', 'scores', 'report-achievements',
         'achievements', 'reset-achievements', 'achievement-descriptions', 'last-event', 'signin', 'events',
         'leaderboards', 'friend-requests', 'friend-decline', 'friend-requests-sent', 'withdraw-match-request']


def gameservice_seeds():
    data = base64.b64encode(record('running-online-game')).decode()
    bodies = {
        'players': {'playerIDs': ['@ALICE', '@BOB', 'nobody']},
        'friends': {},
        'friend-request': {'playerID': '@BOB'},
        'find-match': {'minPlayers': 2, 'maxPlayers': 2, 'playersToInvite': ['@BOB']},
        'matches': {},
        'match': {'matchID': '@MATCH'},
        'end-turn': {'matchID': '@MATCH', 'next': [1], 'message': 'your turn', 'data': data},
        'quit-in-turn': {'matchID': '@MATCH', 'outcome': 2, 'next': [1], 'message': 'bye', 'data': data},
        'quit-out-of-turn': {'matchID': '@MATCH', 'outcome': 3},
        'end-match': {'matchID': '@MATCH', 'outcomes': [2, 3], 'message': 'done', 'data': data},
        'remove': {'matchID': '@MATCH'},
        'decline': {'matchID': '@MATCH'},
        'report-scores': {'scores': [{'board': 'VNHOnlineGamesWon', 'value': 5, 'context': 18446744073709551615},
                                     {'board': 'VNHSkill', 'value': -3, 'context': -1}]},
        'scores': {'board': 'VNHOnlineGamesWon', 'timeScope': 0, 'playerScope': 1, 'playerIDs': ['@ALICE'],
                   'rangeStart': 1, 'rangeLength': 100},
        'report-achievements': {'achievements': [{'identifier': 'first_win', 'percent': 100},
                                                 {'identifier': 'ten_games', 'percent': 40.5}]},
        'achievements': {},
        'reset-achievements': {},
        'achievement-descriptions': {},
        'last-event': {},
        'signin': {'name': 'carol', 'secret': 'correct horse'},
        'events': {'after': 3, 'wait': 0.5},
        'leaderboards': {'game': 'de.example.game', 'language': 'de'},
        'friend-requests': {},
        'friend-decline': {'playerID': '@ALICE'},
        'friend-requests-sent': {},
        'withdraw-match-request': {'requestKey': '0123456789abcdef'},
    }
    for index, call in enumerate(CALLS):
        body = json.dumps(bodies[call])
        write('fuzz_gameservice', 'call-%s' % call, bytes([index]) + body.encode())
        if 'matchID' in bodies[call]:
            write('fuzz_gameservice', 'call-%s-by-bob' % call, bytes([index | 0x80]) + body.encode())
    write('fuzz_gameservice', 'call-friend-request-by-name',
          bytes([CALLS.index('friend-request')]) + json.dumps({'name': 'bob'}).encode())
    # Names the rules of names judge: folded to one (STRASSE, a dotted capital
    # I), unseen characters, a look-alike, too long.
    for label, name in [('folded', 'STRASSE \u0130LKER'), ('invisible', 'bob\u200b\u202e'),
                        ('look-alike', 'b\u043eb'), ('too-long', 'x' * 65)]:
        write('fuzz_gameservice', 'call-signin-name-%s' % label,
              bytes([CALLS.index('signin')]) + json.dumps({'name': name, 'secret': 'correct horse'}).encode())
        write('fuzz_gameservice', 'call-friend-request-name-%s' % label,
              bytes([CALLS.index('friend-request')]) + json.dumps({'name': name}).encode())
    write('fuzz_gameservice', 'call-end-turn-bad-data',
          bytes([CALLS.index('end-turn')]) + json.dumps({'matchID': '@MATCH', 'next': [5, -1], 'message': 3,
                                                          'data': '!!'}).encode())


# --- fuzz_macho: images built command by command ---

def macho(m64, big, commands, rest=b'', ncmds=None):
    e = '>' if big else '<'
    magic = 0xFEEDFACF if m64 else 0xFEEDFACE
    body = b''.join(commands)
    header = struct.pack(e + 'IiiIIII', magic, 0x01000007 if m64 else 7, 3, 6,
                         len(commands) if ncmds is None else ncmds, len(body), 0)
    if m64:
        header += b'\0' * 4
    return header + body + rest


def segment(m64, big, name, vmaddr, fileoff, filesize, sections):
    e = '>' if big else '<'
    sects = b''
    for sectname, addr, size, offset in sections:
        if m64:
            sects += struct.pack(e + '16s16sQQIIIIIIII', sectname.encode(), name.encode(), addr, size, offset, 0, 0, 0,
                                 0, 0, 0, 0)
        else:
            sects += struct.pack(e + '16s16sIIIIIIIII', sectname.encode(), name.encode(), addr, size, offset, 0, 0, 0, 0,
                                 0, 0)
    if m64:
        head = struct.pack(e + 'II16sQQQQiiII', 0x19, 72 + len(sects), name.encode(), vmaddr, filesize, fileoff,
                           filesize, 5, 5, len(sections), 0)
    else:
        head = struct.pack(e + 'II16sIIIIiiII', 0x1, 56 + len(sects), name.encode(), vmaddr, filesize, fileoff,
                           filesize, 5, 5, len(sections), 0)
    return head + sects


def uuid_command(big):
    return struct.pack(('>' if big else '<') + 'II', 0x1B, 24) + bytes(range(16))


def macho_seeds():
    strings = b'hello\0world\0unterminated'
    for m64 in (True, False):
        for big in (False, True):
            header = 32 if m64 else 28
            text_cmd_size = (72 if m64 else 56) + 2 * (80 if m64 else 68)
            data_cmd_size = (72 if m64 else 56) + (80 if m64 else 68)
            start = header + text_cmd_size + data_cmd_size + 24
            cmds = [
                segment(m64, big, '__TEXT', 0x1000, 0, start + len(strings),
                        [('__text', 0x1000 + start, 6, start), ('__cstring', 0x1000 + start + 6, len(strings) - 6,
                                                                start + 6)]),
                segment(m64, big, '__DATA_CONST', 0x2000, start, len(strings), [('__const', 0x2000, 12, start)]),
                uuid_command(big),
            ]
            name = 'built-%d-%s' % (64 if m64 else 32, 'big' if big else 'little')
            write('fuzz_macho', name, macho(m64, big, cmds, strings))
    cmds = [segment(True, False, '__TEXT', 0, 0, 4096, [('__text', 0x10, 0x100000, 0x10)]), uuid_command(False)]
    write('fuzz_macho', 'section-past-the-end', macho(True, False, cmds))
    write('fuzz_macho', 'more-commands-than-there-are', macho(True, False, cmds, ncmds=40))
    write('fuzz_macho', 'no-text-segment', macho(True, False, [uuid_command(False)]))


# --- fuzz_plist and fuzz_bugreport: nesting at and past the bound (512 levels) ---

def arrays_binary(parts, top=0):
    """A binary property list of arrays only: object i refers to parts[i]."""
    out = bytearray(b'bplist00')
    offsets = []
    for refs in parts:
        offsets.append(len(out))
        out += bytes([0xA0 | len(refs)]) if len(refs) < 15 else bytes([0xAF, 0x12]) + struct.pack('>I', len(refs))
        for r in refs:
            out += struct.pack('>H', r)
    table = len(out)
    for o in offsets:
        out += struct.pack('>H', o)
    out += bytes(6) + bytes([2, 2]) + struct.pack('>QQQ', len(parts), top, table)
    return bytes(out)


def nested_xml(levels, opening='<array>', closing='</array>', key=None):
    body = opening * levels + closing * levels
    if key is not None:
        body = '<dict><key>%s</key>%s</dict>' % (key, body)
    return '<?xml version="1.0" encoding="UTF-8"?>\n<plist version="1.0">%s</plist>\n' % body


def nesting_seeds():
    write('fuzz_plist', 'settings-with-words-for-volumes.plist',
          plistlib.dumps({'VNHUserDefaultsMusicVolume': 'loud', 'VNHUserDefaultsEffectsVolume': ' 0.5 ',
                          'volume': [0.5], 'VNHUserDefaultsColorblindMode': 'YES'}))
    write('fuzz_plist', 'nested-at-the-bound.plist', nested_xml(512))
    write('fuzz_plist', 'nested-past-the-bound.plist', nested_xml(513))
    write('fuzz_plist', 'nested-dictionaries-past-the-bound.plist', nested_xml(513, '<dict><key>k</key>', '</dict>'))
    write('fuzz_plist', 'nested-past-the-bound-closing-tags-in-comments.plist',
          nested_xml(513, '<array><!-- </array> -->'))
    write('fuzz_plist', 'nested-past-the-bound-quoted-empty-mark.plist', nested_xml(513, '<array a="/>">'))
    write('fuzz_plist', 'nested-past-the-bound-closing-tags-in-a-document-type.plist',
          nested_xml(513, '<array><!DOCTYPE x [ </array> ]>'))
    write('fuzz_plist', 'nested-past-the-bound-closing-tags-in-instructions.plist',
          nested_xml(513, '<array><?x "?></array>"?>'))
    write('fuzz_plist', 'nested-cut-off.plist', '<plist>' + '<array>' * 600)
    chain = lambda n: [[i + 1] for i in range(n - 1)] + [[]]
    write('fuzz_plist', 'nested-at-the-bound.bplist', arrays_binary(chain(512)))
    write('fuzz_plist', 'nested-past-the-bound.bplist', arrays_binary(chain(513)))
    write('fuzz_plist', 'each-array-twice-in-the-one-before.bplist',
          arrays_binary([[i + 1, i + 1] for i in range(63)] + [[]]))
    write('fuzz_plist', 'shared-small-array.bplist', arrays_binary([[1, 1], [2], []]))
    write('fuzz_plist', 'reference-loop.bplist', arrays_binary([[1], [2], [0]]))
    # A report whose objects hold a list nested past the bound, and one at it.
    # The archive's own dictionaries are two of the levels.
    for levels, name in ((511, 'nested-past-the-bound'), (510, 'nested-at-the-bound')):
        deep = '<array>' * levels + '</array>' * levels
        game = base64.b64encode(record('running-online-game')).decode()
        write('fuzz_bugreport', name + '.vnhbugreport',
              '<?xml version="1.0" encoding="UTF-8"?>\n<plist version="1.0"><dict>'
              '<key>$archiver</key><string>NSKeyedArchiver</string>'
              '<key>$version</key><integer>100000</integer>'
              '<key>$top</key><dict><key>VNHBugReportGameState</key><dict><key>CF$UID</key><integer>1</integer></dict>'
              '<key>VNHBugReportMessage</key>' + deep + '</dict>'
              '<key>$objects</key><array><string>$null</string><data>' + game + '</data></array>'
              '</dict></plist>\n')


# --- fuzz_gameserviceanswer: the service's answers as the client reads them ---

def gameserviceanswer_seeds():
    data = base64.b64encode(record('running-online-game')).decode()
    match = {'matchID': 'm1', 'status': 1, 'creationDate': 1.7e9, 'message': 'your turn', 'current': 1,
             'participants': [{'playerID': 'p1', 'status': 4, 'outcome': 0, 'lastTurnDate': 1.7e9},
                              {'playerID': 'p2', 'status': 4, 'outcome': 0}],
             'minPlayers': 2, 'maxPlayers': 2, 'version': 3, 'data': data}
    description = {'identifier': 'Level1Goal1', 'title': 'Daheim', 'achieved': 'Geschafft', 'unachieved': 'Gewinne',
                   'points': 10, 'hidden': True}
    answers = {
        'signin': {'playerID': 'p1', 'alias': 'alice', 'token': 't' * 64},
        'players': {'players': [{'playerID': 'p1', 'alias': 'alice'}, {'playerID': 'p2', 'alias': 'bob'}]},
        'friend-request': {'player': {'playerID': 'p2', 'alias': 'bob'}},
        'match': {'match': match},
        'matches': {'matches': [match, dict(match, matchID='m2', current=-1)]},
        'scores': {'scores': [{'board': 'VNHOnlineGamesWon', 'playerID': 'p1', 'value': 5,
                               'context': 18446744073709551615, 'date': 1.7e9, 'rank': 1}]},
        'achievements': {'achievements': [{'identifier': 'Level1Goal1', 'percent': 100, 'date': 1.7e9}]},
        'descriptions': {'descriptions': [description]},
        'events': {'events': [{'seq': 7, 'kind': 'turn', 'matchID': 'm1', 'playerIDs': ['p2']}]},
        'refusal': {'error': {'code': 17, 'message': 'name is too long', 'underlying': 3}},
        # Of the wrong shape, as a hostile service sends them.
        'hidden-in-words': {'descriptions': [dict(description, hidden='yes')]},
        'match-missing': {},
        'match-a-list': {'match': []},
        'current-past-the-seats': {'match': dict(match, current=5)},
    }
    for name, answer in answers.items():
        write('fuzz_gameserviceanswer', name + '.json', json.dumps(answer))
    write('fuzz_gameserviceanswer', 'nested-deep.json', '{"matches": ' + '[' * 2000 + ']' * 2000 + '}')


if __name__ == '__main__':
    gameserviceanswer_seeds()
    nesting_seeds()
    bugreport_seeds()
    storerows_seeds()
    feedback_seeds()
    tutorial_seeds()
    gameservice_seeds()
    macho_seeds()
