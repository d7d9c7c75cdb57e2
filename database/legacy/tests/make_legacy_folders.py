#!/usr/bin/python3
# Writes the older software's database folders in three layouts with python3-dbf (code page
# 866): "none" (before version 3019, no version table), "3022" and "3041", each as
#   <out>/<layout>/Database/*.dbf and <out>/<layout>/Photos/*.jpg
#   make_legacy_folders.py <out>
import datetime
import os
import sys

import dbf

OUT = sys.argv[1]
D = datetime.date


def n(name, width=8, dec=0):
    return '%s N(%d,%d)' % (name, width, dec)


def many(prefix, names, width=6):
    return [n(prefix + x, width) for x in names]


AX9 = [str(k) for k in range(1, 10)]
L89 = ['%d%d' % (k, k + 1) for k in range(1, 9)]


def table(folder, name, fields, rows):
    path = os.path.join(folder, name)
    t = dbf.Table(path, '; '.join(fields), codepage='cp866', dbf_type='db3')
    t.open(dbf.READ_WRITE)
    names = t.field_names
    for row in rows:
        t.append({k.lower(): v for k, v in row.items()})
    t.close()


def photos(folder, names):
    os.makedirs(folder, exist_ok=True)
    for i, name in enumerate(names):
        with open(os.path.join(folder, name), 'wb') as f:
            f.write(b'\xff\xd8\xff\xe0' + bytes([i]) * 16 + b'\xff\xd9')


JOURNAL_BASE = [n('J_ID'), 'J_VTYPE C(20)', n('J_TYPE', 1), 'J_TIME C(8)', 'J_DATE D', n('J_ATC'), n('J_TRAILER'),
                n('J_SHIFT'), n('J_ROUTE'), n('J_ACTION', 2), n('J_HITCH', 6), n('J_AXIS', 2), n('J_SUM', 10, 2)]
MEASURED = [n('MSRD_RECID')] + many('MSRD_AX', AX9) + many('MSRD_L', L89)
MEASURES = [n('MSRS_RECID')] + many('MSRS_AX', AX9)
AXES = [n('ID', 10), 'DATE_STAMP D', 'TIME_STAMP C(8)', n('WEIGHT', 6), n('BEFORE_TM', 6), n('SCALES_TM', 6),
        'FLAG C(1)', n('SHIFT_ID'), n('JOURNAL_ID'), n('N', 1)]
MARKA_BASE = ([n('MRK_ID'), 'MRK_VTYPE C(20)', n('MRK_AXIS', 2)] + many('MRK_AX', AX9[:6]) +
              many('MRK_LEN', L89[:5]) + [n('MRK_WEIGHT', 6)] + many('MRK_TW', AX9[:6], 1) +
              ['MRK_MODEL C(50)', n('MRK_CLASS', 3), n('MRK_BRAND', 6), 'MRK_PODV L'])
SHIFT_BASE = [n('S_ID'), 'S_BEGDATE D', 'S_ENDDATE D', 'S_BEGTIME C(8)', 'S_ENDTIME C(8)', n('S_OPER')]

# One vehicle (42) weighed in motion and statically, one (43) in motion with the same driver
# written in another letter case, one (44) weighed statically only; a measured row (99) whose
# record is gone.
def journal_rows(extra=lambda j: {}):
    rows = [
        dict(J_ID=42, J_VTYPE='T12', J_TYPE=3, J_TIME='10:15:00', J_DATE=D(2012, 3, 15), J_ATC=1, J_AXIS=3,
             J_SUM=1234.5, J_ROUTE=1),
        dict(J_ID=43, J_VTYPE='T11', J_TYPE=2, J_TIME='11:00:00', J_DATE=D(2012, 3, 15), J_ATC=1, J_AXIS=2,
             J_SUM=0, J_ROUTE=1),
        dict(J_ID=44, J_VTYPE='T11', J_TYPE=1, J_TIME='12:30:05', J_DATE=D(2012, 3, 16), J_ATC=1, J_AXIS=2,
             J_SUM=0),
    ]
    for r in rows:
        r.update(extra(r['J_ID']))
    return rows


def measured_rows(speed=False):
    rows = [dict(MSRD_RECID=42, MSRD_AX1=6000, MSRD_AX2=10000, MSRD_AX3=9000, MSRD_L12=3500, MSRD_L23=1300),
            dict(MSRD_RECID=43, MSRD_AX1=5000, MSRD_AX2=7000, MSRD_L12=4000),
            dict(MSRD_RECID=99, MSRD_AX1=1000)]
    if speed:
        rows[0]['MSRD_SPEED'] = 12.75
    return rows


MEASURES_ROWS = [dict(MSRS_RECID=42, MSRS_AX1=6100, MSRS_AX2=10100, MSRS_AX3=9100),
                 dict(MSRS_RECID=44, MSRS_AX1=4000, MSRS_AX2=4500)]


def axes_rows(errors):
    rows = []
    for k, e in zip(range(1, 4), errors):
        r = dict(ID=k, DATE_STAMP=D(2012, 3, 15), TIME_STAMP='10:15:0%d' % k, WEIGHT=1, BEFORE_TM=100 * k,
                 SCALES_TM=300 + k, FLAG='D', JOURNAL_ID=42, N=k)
        if e is not None:
            r['ERROR'] = e
        rows.append(r)
    rows.append(dict(ID=9, DATE_STAMP=D(2012, 3, 16), TIME_STAMP='12:30:05', WEIGHT=1, BEFORE_TM=0, SCALES_TM=0,
                     FLAG='S', JOURNAL_ID=44, N=1))
    return rows


MARKA_ROW = dict(MRK_ID=1, MRK_VTYPE='T12', MRK_AXIS=3, MRK_AX1=6000, MRK_AX2=10000, MRK_AX3=9000, MRK_LEN12=3500,
                 MRK_LEN23=1300, MRK_LEN34=999, MRK_WEIGHT=25000, MRK_TW1=0, MRK_TW2=1, MRK_TW3=1,
                 MRK_MODEL='КАМАЗ', MRK_CLASS=1, MRK_BRAND=1, MRK_PODV=True)
PHOTOS = ['p20120315101500a_00000042.jpg', 'P20120315101500B.JPG', 'p20120315110000a_00000099.jpg',
          'garbage.jpg', 'p2012031x.jpg']
DRIVERS_KEY = dict(NAME='Петров П.П.', LICENSE='77АА123', ADDRESS='Москва')


def layout_none(db):
    table(db, 'JOURNAL.DBF', JOURNAL_BASE + ['J_DRIVER C(50)', 'J_UDOST C(20)', 'J_CARGO C(60)', n('J_ACT_NO'),
                                             'J_RECV_ORG C(100)'],
          journal_rows(lambda j: dict(J_DRIVER='Петров П.П.' if j != 43 else 'ПЕТРОВ П.П.', J_UDOST='77АА123',
                                      J_CARGO='щебень' if j != 44 else '', J_ACT_NO=7 if j == 42 else None,
                                      J_RECV_ORG='ООО Груз' if j == 42 else '')))
    table(db, 'measured.dbf', MEASURED, measured_rows())
    table(db, 'Measures.DBF', MEASURES, MEASURES_ROWS)
    table(db, 'axes.dbf', AXES, axes_rows([None] * 3))
    table(db, 'marka.dbf', MARKA_BASE, [MARKA_ROW])
    table(db, 'brand.dbf', [n('BRAND_ID'), 'BRAND_NAME C(50)'], [dict(BRAND_ID=1, BRAND_NAME='КАМАЗ')])
    table(db, 'route.dbf', [n('ROUTE_ID'), n('ROUTE_LEN', 5), 'ROUTE_NAME C(100)'],
          [dict(ROUTE_ID=1, ROUTE_LEN=120, ROUTE_NAME='Трасса М4')])
    table(db, 'exctarif.dbf', [n('E_TARIF', 6)], [dict(E_TARIF=-1), dict(E_TARIF=5)])
    table(db, 'tc.dbf', [n('TC_ID'), n('TC_MARKA'), 'TC_NUMBER C(12)'],
          [dict(TC_ID=1, TC_MARKA=1, TC_NUMBER='А123ВС77')])
    table(db, 'permit.dbf', [n('P_RECID'), 'P_ORGAN C(50)', 'P_BEGIN D', 'P_END D', n('P_NO')],
          [dict(P_RECID=42, P_ORGAN='Росавтодор', P_BEGIN=D(2012, 1, 1), P_END=D(2012, 12, 31), P_NO=5)])
    table(db, 'shift.dbf', SHIFT_BASE,
          [dict(S_ID=1, S_BEGDATE=D(2012, 3, 15), S_ENDDATE=D(2012, 3, 15), S_BEGTIME='08:00:00',
                S_ENDTIME='20:00:00', S_OPER=1)])
    table(db, 'users.dbf', [n('USER_ID', 4), 'USER_NAME C(50)', n('USER_RIGHT', 1), 'USER_PSW C(20)',
                            n('USER_KEY', 10)],
          [dict(USER_ID=1, USER_NAME='Иванов', USER_RIGHT=3, USER_PSW='secret', USER_KEY=5)])
    table(db, 'orgs.dbf', [n('ID'), 'NAME C(50)'], [dict(ID=1, NAME='старое')])


JOURNAL_3022 = JOURNAL_BASE + [
    'J_DRIVER C(50)', 'J_UDOST C(20)', 'J_CARGO C(60)', n('J_ACT_NO'), n('J_NAR', 2), 'J_DIRECT C(1)',
    'J_REPORT C(1)', n('OWNER_ID'), 'BRIDGE L', n('ROADTYPE', 2), n('CARGO_TYPE', 6), 'TIR L', n('CONDITION'),
    n('FREIGHTER'), n('DRIVER')] + many('F', AX9 + ['FULL']) + many('P', AX9 + ['FULL']) + many('L', L89) + [
    n('PENALTY', 8, 2), n('PROTOCOL'), n('ASSISTANT', 6), n('LAW', 1), n('RESPONDENT', 1)]


def common_3022(db):
    table(db, 'measured.dbf', MEASURED + many('MSRD_T', AX9), measured_rows())
    table(db, 'measures.dbf', MEASURES, MEASURES_ROWS)
    table(db, 'axes.dbf', AXES + [n('ERROR', 6)], axes_rows([12000, -5, 150]))
    table(db, 'brand.dbf', [n('BRAND_ID'), 'BRAND_NAME C(50)'], [dict(BRAND_ID=1, BRAND_NAME='КАМАЗ')])
    table(db, 'tc.dbf', [n('TC_ID'), n('TC_MARKA'), 'TC_NUMBER C(12)', 'TC_EXT_NO C(4)'],
          [dict(TC_ID=1, TC_MARKA=1, TC_NUMBER='А123ВС77')])
    for name in ('comments', 'ownercomments', 'journalowners', 'violations'):
        key = 'ID' if name == 'ownercomments' else 'J_ID'
        table(db, name + '.dbf', [n(key), 'TEXT C(100)'],
              [{key: 42, 'TEXT': 'замечание'}] if name == 'comments' else [])
    table(db, 'countries.dbf', [n('CODE', 3), 'NAME C(60)'], [dict(CODE=643, NAME='Россия')])
    table(db, 'regions.dbf', [n('CODE', 2), 'NAME C(30)'], [dict(CODE=77, NAME='Москва')])
    table(db, 'assistants.dbf', [n('ID', 4), 'NAME C(100)'], [dict(ID=1, NAME='Сидоров')])
    table(db, 'locations.dbf', [n('ID', 6), 'NAME C(150)'], [dict(ID=1, NAME='Пост 1')])


def layout_3022(db):
    table(db, 'version.dbf', [n('DATABASE', 4)], [dict(DATABASE=3019), dict(DATABASE=3022)])
    table(db, 'journal.dbf', JOURNAL_3022,
          journal_rows(lambda j: dict(J_ACT_NO=7 if j == 42 else None, CARGO_TYPE=1 if j != 44 else None,
                                      DRIVER=j, RESPONDENT=1, ROADTYPE=0, FFULL=25000 if j == 42 else None,
                                      F1=6000 if j == 42 else None, PFULL=40000 if j == 42 else None)))
    table(db, 'drivers.dbf', [n('ID'), 'BIRTHDAY D', 'ADDRESS C(150)', 'NAME C(50)', 'LICENSE C(20)',
                              'PASSPORT C(20)'],
          [dict(ID=42, **DRIVERS_KEY), dict(ID=43, NAME='ПЕТРОВ п.п.', LICENSE='77аа123', ADDRESS='МОСКВА'),
           dict(ID=44, NAME='Другой', LICENSE='1', ADDRESS='')])
    table(db, 'cargoes.dbf', [n('ID', 6), 'NAME C(60)', n('KIND', 1)], [dict(ID=1, NAME='щебень', KIND=1)])
    table(db, 'marka.dbf', MARKA_BASE + ['MRK_MODIFY D', 'MRK_VIN C(17)', 'MRK_B1995 L', 'MRK_CONT L'] +
          [n(c, 6) for c in ('SPCL_LEN', 'BOGIE1', 'BOGIE2', 'BOGIE3', 'BOGIE1_LIM', 'BOGIE2_LIM', 'BOGIE3_LIM',
                             'SPCL_MASS1', 'SPCL_MASS2')] + ['PRINTLABEL C(50)'], [MARKA_ROW])
    table(db, 'route.dbf', [n('ROUTE_ID'), n('ROUTE_LEN', 5), 'ROUTE_NAME C(100)', n('ROUTE_LENK', 5),
                            n('ROUTE_LENO', 5), n('ROUTE_LENP', 5)],
          [dict(ROUTE_ID=1, ROUTE_LEN=120, ROUTE_NAME='Трасса М4', ROUTE_LENK=100, ROUTE_LENO=20, ROUTE_LENP=0)])
    table(db, 'exctarif.dbf', [n('E_TARIF', 6), n('E_RTYPE', 2)], [dict(E_TARIF=5)])
    table(db, 'permit.dbf', [n('P_RECID'), 'P_ORGAN C(50)', 'P_BEGIN D', 'P_END D', n('P_NO'), 'P_CODE C(20)'] +
          many('AX', AX9) + [n('P_FULL', 6)], [dict(P_RECID=42, P_ORGAN='Росавтодор', P_NO=5, AX1=6000, P_FULL=40000)])
    table(db, 'shift.dbf', SHIFT_BASE,
          [dict(S_ID=1, S_BEGDATE=D(2012, 3, 15), S_ENDDATE=D(2012, 3, 15), S_BEGTIME='08:00:00',
                S_ENDTIME='20:00:00', S_OPER=1)])
    table(db, 'users.dbf', [n('ID'), 'NAME C(100)', n('RIGHTS', 4), 'HASH C(32)'], [])
    table(db, 'owners.dbf', [n('ID'), 'NAME C(50)', 'ADDRESS C(150)', 'INN C(10)', 'PHONE C(20)', n('COUNTRY', 3),
                             n('REGION', 2), n('PERSON', 1)], [dict(ID=1, NAME='ООО Груз', PERSON=1)])
    table(db, 'scales.dbf', [n('ID', 6), 'SN C(20)', 'DATESTAMP D', 'CERTIF C(20)'], [dict(ID=1, SN='SN-1')])
    table(db, 'condition.dbf', [n('ID'), n('SCALES', 6), n('LOCATION', 6), n('OPERATOR')],
          [dict(ID=1, SCALES=1, LOCATION=1, OPERATOR=1)])
    common_3022(db)


def layout_3041(db):
    table(db, 'VERSION.DBF', [n('VERDB', 4)], [dict(VERDB=3041)])
    table(db, 'journal.dbf', JOURNAL_BASE + [
        n('J_NAR', 2), 'J_DIRECT C(1)', n('OWNER_ID'), 'BRIDGE L', n('ROADTYPE', 2), n('CONDITION'), n('FREIGHTER'),
        n('DRIVER'), n('ASSISTANT', 6), n('ASSISTANT2', 6), n('LAW', 1), n('RESPONDENT', 1), n('TRANS_AREA', 1),
        n('CONSIGNEE'), n('CARGO'), n('SCRIPT_ID'), n('SCRIPT_OPT', 2)],
        journal_rows(lambda j: dict(DRIVER=1, CARGO=1 if j == 42 else None, OWNER_ID=1, BRIDGE=False)))
    table(db, 'measured.dbf', MEASURED + [n('MSRD_SPEED', 8, 2)], measured_rows(speed=True))
    table(db, 'measures.dbf', MEASURES, MEASURES_ROWS)
    table(db, 'axes.dbf', AXES + [n('ERROR', 6)], axes_rows([12000, -5, 150]))
    table(db, 'marka.dbf', [n('MRK_ID'), 'MRK_MODIFY D', 'MRK_VIN C(17)', 'MRK_VTYPE C(20)', n('MRK_AXIS', 2)] +
          many('MRK_AX', AX9[:6]) + many('MRK_LEN', L89[:5]) + [n('MRK_WEIGHT', 6)] + many('MRK_TW', AX9[:6], 1) +
          ['MRK_B1995 L', 'MRK_CONT L', 'MRK_MODEL C(50)', n('MRK_CLASS', 3)] +
          [n(c, 6) for c in ('SPCL_LEN', 'BOGIE1', 'BOGIE2', 'BOGIE3', 'BOGIE1_LIM', 'BOGIE2_LIM', 'BOGIE3_LIM',
                             'SPCL_MASS1', 'SPCL_MASS2')] +
          ['PRINTLABEL C(50)', 'BRAND C(50)', 'AUTHOR C(50)', n('CURB_WT', 6)] +
          ['AIR_SUSP%d L' % k for k in range(1, 7)] + ['HIDDEN L'],
          [dict(MRK_ID=1, MRK_VTYPE='T12', MRK_AXIS=3, MRK_AX1=6000, MRK_MODEL='КАМАЗ', MRK_CLASS=100,
                BRAND='КАМАЗ', AIR_SUSP2=True, HIDDEN=False)])
    table(db, 'brand.dbf', [n('BRAND_ID'), 'BRAND_NAME C(50)'], [dict(BRAND_ID=1, BRAND_NAME='КАМАЗ'),
                                                                  dict(BRAND_ID=0, BRAND_NAME='пустой')])
    table(db, 'route.dbf', [n('ROUTE_ID'), n('ROUTE_LEN', 5), 'ROUTE_NAME C(100)', 'HIDDEN L'],
          [dict(ROUTE_ID=1, ROUTE_LEN=120, ROUTE_NAME='Трасса М4', HIDDEN=False)])
    table(db, 'route_part.dbf', [n('ID'), n('ROADNORM'), n('KM', 6), n('SEASON', 2)],
          [dict(ID=1, ROADNORM=0, KM=100, SEASON=0), dict(ID=1, ROADNORM=1, KM=20, SEASON=0)])
    table(db, 'route_obj.dbf', [n('ID'), n('TYPE', 6), n('PARAM1', 8, 4), n('PARAM2', 8, 4)], [])
    table(db, 'tc.dbf', [n('TC_ID'), n('TC_MARKA'), 'TC_NUMBER C(12)', 'TC_EXT_NO C(4)', 'HIDDEN L'],
          [dict(TC_ID=1, TC_MARKA=1, TC_NUMBER='А123ВС77', HIDDEN=False)])
    table(db, 'permit.dbf', [n('P_RECID'), 'P_ORGAN C(50)', 'P_BEGIN D', 'P_END D', n('P_NO'), 'P_CODE C(20)'] +
          many('AX', AX9) + [n('P_FULL', 6), n('TYPE', 1), n('KIND', 1), n('TRIP_NUM', 3), n('A_CURB_WT', 6),
                             n('T_CURB_WT', 6), 'ISSUE_DATE D'],
          [dict(P_RECID=42, P_ORGAN='Росавтодор', P_NO=5, AX1=6000, P_FULL=40000, TYPE=1, KIND=1, A_CURB_WT=7500)])
    shift_row = dict(S_ID=1, S_BEGDATE=D(2012, 3, 15), S_ENDDATE=D(2012, 3, 15), S_BEGTIME='08:00:00',
                     S_ENDTIME='20:00:00', S_OPER=1, HASH='0123456789abcdef0123456789abcdef', RANDOM=5)
    table(db, 'shift.dbf', SHIFT_BASE + ['HASH C(32)', n('RANDOM'), n('END_CAUSE', 2), 'INTEGRITY L'] +
          ['%s C(18)' % c for c in ('TM', 'TM_SCL', 'TM_SCL_D', 'TM_SCL_S')] +
          [n(c, 6) for c in ('N_AX_RES', 'N_S_BREAK', 'N_ABN_TERM', 'N_MEASURE', 'N_AXIS', 'N_SCL_CONN')],
          [shift_row, shift_row])
    table(db, 'slog.dbf', [n('ID'), n('EVENT', 4), 'TIME_STAMP C(19)', n('SHIFT_ID'), n('USER_ID'), 'HASH C(32)',
                           'INTEGRITY L'],
          [dict(ID=1, EVENT=1, TIME_STAMP='2012.03.15 08:00:00', SHIFT_ID=1, USER_ID=1, HASH='h'),
           dict(ID=1, EVENT=2, TIME_STAMP='2012.03.15 09:00:00', SHIFT_ID=1, USER_ID=1, HASH='h2')])
    table(db, 'slog_details.dbf', [n('ID'), 'TEXT C(100)'], [dict(ID=1, TEXT='старое'), dict(ID=1, TEXT='новое')])
    table(db, 'users.dbf', [n('ID'), 'NAME C(100)', n('RIGHTS', 4), 'HASH C(32)'],
          [dict(ID=2, NAME='Иванов', RIGHTS=1, HASH='abc')])
    table(db, 'owners.dbf', [n('ID'), 'HIDDEN L', n('PERSON', 1), 'NAME C(50)', 'ADDRESS C(150)', 'PHONE C(20)',
                             'INN C(10)', n('COUNTRY', 3), n('REGION', 2)],
          [dict(ID=1, HIDDEN=False, PERSON=1, NAME='ООО Груз')])
    table(db, 'ownercomments.dbf', [n('ID'), 'TEXT C(250)'], [dict(ID=1, TEXT='надёжный')])
    for name in ('comments', 'escort', 'violations'):
        table(db, name + '.dbf', [n('J_ID'), 'TEXT C(100)'], [dict(J_ID=42, TEXT=name)])
    table(db, 'j_gabarit.dbf', [n('J_ID'), n('W', 6), n('H', 6), n('L', 6)], [dict(J_ID=42, W=2550, H=4000, L=16500)])
    table(db, 'drivers.dbf', [n('ID'), 'BIRTHDAY D', 'ADDRESS C(150)', 'NAME C(50)', 'LICENSE C(20)',
                              'PASSPORT C(20)', 'HIDDEN L', n('J_ID')],
          [dict(ID=1, HIDDEN=False, J_ID=42, **DRIVERS_KEY)])
    table(db, 'cargo.dbf', [n('J_ID'), 'NAME C(60)', n('KIND', 1), n('CATEGORY', 1), n('WEIGHT', 6),
                            n('G_WIDTH', 6), n('G_HEIGHT', 6), n('G_LENGTH', 6), n('ID'), 'HIDDEN L'],
          [dict(J_ID=42, NAME='щебень', KIND=1, ID=1, HIDDEN=False)])
    table(db, 'calc.dbf', [n('J_ID'), n('ROADNORM'), n('CODE', 1), n('NORM', 6), n('LIMIT', 6), n('OVER', 6),
                           n('TARIFF', 12, 6), n('COST', 10, 2), 'EDIT L'],
          [dict(J_ID=42, ROADNORM=0, CODE=0, NORM=40000, LIMIT=1, OVER=0, TARIFF=1.5, COST=10.25)])
    table(db, 'calcdata.dbf', [n('J_ID'), n('CODE', 1), n('WEIGHT', 6), n('LEN', 6), n('ERROR', 6)],
          [dict(J_ID=42, CODE=0, WEIGHT=25000, LEN=9000, ERROR=250)])
    table(db, 'doc.dbf', [n('J_ID'), n('TYPE', 3), 'SN C(16)', 'ISSUE_DATE D', n('PAYMENT', 8, 2), 'PRINTED L'],
          [dict(J_ID=42, TYPE=1, SN='7')])
    table(db, 'j_ext_1.dbf', [n('J_ID'), n('CODE', 6), n('DATA', 12, 4)], [])
    table(db, 'j_ext_name.dbf', [n('CODE', 6), 'NAME C(100)'], [])
    table(db, 'countries.dbf', [n('CODE', 3), 'NAME C(60)'], [dict(CODE=643, NAME='Россия')])
    table(db, 'regions.dbf', [n('CODE', 2), 'NAME C(30)'], [dict(CODE=77, NAME='Москва')])
    table(db, 'assistants.dbf', [n('ID', 4), 'NAME C(100)'], [dict(ID=1, NAME='Сидоров')])
    table(db, 'locations.dbf', [n('ID', 6), 'NAME C(150)'], [dict(ID=1, NAME='Пост 1')])
    table(db, 'scales.dbf', [n('ID', 6), 'SN C(20)', 'DATESTAMP D', 'CERTIF C(20)', 'HIDDEN L'],
          [dict(ID=1, SN='SN-1', HIDDEN=False)])
    table(db, 'condition.dbf', [n('ID'), n('SCALES', 6), n('SCALES1', 6), n('SCALES2', 6), n('LOCATION', 6)],
          [dict(ID=1, SCALES=1, LOCATION=1)])
    table(db, 'script.dbf', [n('ID'), 'HASH C(32)', 'DATESTAMP C(10)', 'NAME C(250)', 'SIGNED L'], [])
    table(db, 'script_method.dbf', [n('SCRIPT_ID'), n('CODE'), 'NAME C(100)'], [])
    table(db, 'script_option.dbf', [n('SCRIPT_ID'), n('CODE', 2), 'NAME C(50)'], [])
    table(db, 'settings.dbf', ['RLK_CODE C(10)', 'RLK_NAME C(100)'], [dict(RLK_CODE='77-01', RLK_NAME='Пост')])


for name, make in (('none', layout_none), ('3022', layout_3022), ('3041', layout_3041)):
    folder = os.path.join(OUT, name)
    db = os.path.join(folder, 'Database')
    os.makedirs(db, exist_ok=True)
    for f in os.listdir(db):
        os.remove(os.path.join(db, f))
    make(db)
    photos(os.path.join(folder, 'Photos'), PHOTOS)
