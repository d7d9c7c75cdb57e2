-- Schema script of the journal database: named procedures, each opened by a header line.
-- Bodies run as one multi-statement script on the caller's connection, inside the caller's
-- transaction. Texts are stored as Windows-1251 bytes (this file is converted when embedded).

### PROCEDURE schema_create 
-- The current schema, version 3303.
CREATE TABLE actions (id INTEGER PRIMARY KEY, name TEXT);
INSERT INTO actions (id, name) VALUES (1, 'Составлен акт');
INSERT INTO actions (id, name) VALUES (2, 'Составлен акт, автомобиль отпущен');
INSERT INTO actions (id, name) VALUES (3, 'Составлен акт, автомобиль задержан до устранения нарушения');
CREATE TABLE assistant (id INTEGER PRIMARY KEY, name TEXT);
CREATE TABLE brand (id INTEGER PRIMARY KEY, name TEXT);
CREATE TABLE cargo (id INTEGER PRIMARY KEY, name TEXT, kind INTEGER, category INTEGER, weight INTEGER,
  gabarit_width INTEGER, gabarit_height INTEGER, gabarit_length INTEGER, hidden INTEGER);
CREATE TABLE cargo_kind (id INTEGER PRIMARY KEY, name TEXT);
INSERT INTO cargo_kind (id, name) VALUES (1, 'делимый');
INSERT INTO cargo_kind (id, name) VALUES (2, 'неделимый');
INSERT INTO cargo_kind (id, name) VALUES (3, 'спецавтотранспорт');
CREATE TABLE condition (id INTEGER PRIMARY KEY, scales INTEGER, scales1 INTEGER, scales2 INTEGER, location INTEGER);
CREATE TABLE contractor (id INTEGER PRIMARY KEY, hidden INTEGER, person INTEGER, name TEXT, address TEXT, phone TEXT,
  inn TEXT, country INTEGER, region INTEGER, comments TEXT);
CREATE TABLE country (code INTEGER PRIMARY KEY, name TEXT);
CREATE TABLE driver (id INTEGER PRIMARY KEY, hidden INTEGER, birthday TEXT, address TEXT, name TEXT, license TEXT,
  passport TEXT, phone TEXT, job TEXT);
CREATE TABLE journal (id INTEGER PRIMARY KEY, vtype TEXT, type INTEGER, time_stamp TEXT, automobile_id INTEGER,
  trailer_id INTEGER, session_id INTEGER, route_id INTEGER, actions_id INTEGER, hitch INTEGER, axle_count INTEGER,
  violation_id INTEGER, violation_score INTEGER, direction TEXT, owner_id INTEGER, bridge INTEGER,
  condition_id INTEGER, freighter_id INTEGER, driver_id INTEGER, assistant_id INTEGER, assistant2_id INTEGER,
  law_id INTEGER, respondent INTEGER, compensation REAL, trans_area_id INTEGER, consignee_id INTEGER,
  cargo_id INTEGER, script_id INTEGER, comments TEXT, escort TEXT, violations TEXT, gabarit_width INTEGER,
  gabarit_height INTEGER, gabarit_length INTEGER, measurement_id INTEGER, measurement1_id INTEGER,
  measurement2_id INTEGER, photo1_id INTEGER, photo2_id INTEGER, permit_in JSON, permit_out JSON,
  calculations JSON, docs JSON);
CREATE TABLE journal_variable (code INTEGER PRIMARY KEY, name TEXT);
CREATE TABLE law (id INTEGER PRIMARY KEY, name TEXT, section TEXT, part INTEGER, hint TEXT);
INSERT INTO law (id, name, section, part, hint) VALUES (1, 'КоАП РФ 12.21.1 ч.1', '12.21.1', 1, '-');
INSERT INTO law (id, name, section, part, hint) VALUES (2, 'КоАП РФ 12.21.1 ч.2', '12.21.1', 2, '-');
INSERT INTO law (id, name, section, part, hint) VALUES (3, 'КоАП РФ 12.21.1 ч.3', '12.21.1', 3, '-');
INSERT INTO law (id, name, section, part, hint) VALUES (4, 'КоАП РФ 12.21.1 ч.4', '12.21.1', 4, '-');
CREATE TABLE location (id INTEGER PRIMARY KEY, name TEXT);
CREATE TABLE measurement (id INTEGER PRIMARY KEY, time_stamp TEXT, type INTEGER, total_weight INTEGER,
  total_error INTEGER, speed REAL, axle_time JSON, axle_weight JSON, axle_spacing JSON, axle_before_time JSON,
  axle_scales_time JSON, axle_error JSON);
CREATE TABLE photo (id INTEGER PRIMARY KEY, time_stamp TEXT, code INTEGER, image JPEG);
CREATE TABLE region (code INTEGER PRIMARY KEY, name TEXT);
CREATE TABLE roadnorm (code INTEGER PRIMARY KEY, name TEXT);
CREATE TABLE route (id INTEGER PRIMARY KEY, km INTEGER, name TEXT, parts JSON, objects JSON, hidden INTEGER);
CREATE TABLE scales (id INTEGER PRIMARY KEY, name TEXT, sn TEXT, calibr_date TEXT, calibr_certif TEXT, hidden INTEGER);
CREATE TABLE script (id INTEGER PRIMARY KEY, hash TEXT, date_stamp TEXT, name TEXT, signed INTEGER, script TEXT);
CREATE TABLE script_method (script_id INTEGER, code INTEGER, name TEXT);
CREATE TABLE settings (rlk_code TEXT);
INSERT INTO settings (rlk_code) VALUES ('');
CREATE TABLE session (id INTEGER PRIMARY KEY, begin_time TEXT, end_time TEXT, user_id INTEGER, hash TEXT,
  random INTEGER, end_cause INTEGER, time_total TEXT, time_scales TEXT, time_scales_dyn TEXT, time_scales_stat TEXT,
  cnt_axle_cancel INTEGER, cnt_break INTEGER, cnt_crash INTEGER, cnt_measurement INTEGER, cnt_axle INTEGER,
  cnt_scales_conn INTEGER);
CREATE TABLE slog (id INTEGER PRIMARY KEY, event_id INTEGER, time_stamp TEXT, session_id INTEGER, user_id INTEGER,
  details TEXT, hash TEXT);
CREATE TABLE slog_event (id INTEGER PRIMARY KEY, name TEXT);
INSERT INTO slog_event (id, name) VALUES (1, 'смена открыта');
INSERT INTO slog_event (id, name) VALUES (2, 'смена закрыта');
INSERT INTO slog_event (id, name) VALUES (3, 'подключение к весам');
INSERT INTO slog_event (id, name) VALUES (4, 'отключение от весов');
INSERT INTO slog_event (id, name) VALUES (5, 'потеря связи с весами');
INSERT INTO slog_event (id, name) VALUES (6, 'восстановление связи с весами');
INSERT INTO slog_event (id, name) VALUES (7, 'переход в режим измерений в движении');
INSERT INTO slog_event (id, name) VALUES (8, 'переход в статический режим измерений');
INSERT INTO slog_event (id, name) VALUES (9, 'переход в режим статического домера');
INSERT INTO slog_event (id, name) VALUES (10, 'зафиксирована ось');
INSERT INTO slog_event (id, name) VALUES (11, 'зафиксирована ось в движении');
INSERT INTO slog_event (id, name) VALUES (12, 'зафиксирована ось в статике');
INSERT INTO slog_event (id, name) VALUES (13, 'зафиксирована ось в режиме статического домера');
INSERT INTO slog_event (id, name) VALUES (14, 'зафиксирована ось в статике автоматически');
INSERT INTO slog_event (id, name) VALUES (15, 'сброшено показание завеса');
INSERT INTO slog_event (id, name) VALUES (16, 'измерение сохранено в БД');
INSERT INTO slog_event (id, name) VALUES (17, 'измерение удалено из БД');
INSERT INTO slog_event (id, name) VALUES (18, 'печать документа');
CREATE TABLE trans_area (id INTEGER PRIMARY KEY, name TEXT);
INSERT INTO trans_area (id, name) VALUES (1, 'местная');
INSERT INTO trans_area (id, name) VALUES (2, 'межрегиональная');
INSERT INTO trans_area (id, name) VALUES (3, 'международная');
CREATE TABLE user (id INTEGER PRIMARY KEY, name TEXT, role_id INTEGER, hash TEXT);
INSERT INTO user (id, name, role_id, hash) VALUES (1, 'Admin', 0, '5e19f0c4a7b62d93e0f18c5b4a27d6e3');
CREATE TABLE user_role (id INTEGER PRIMARY KEY, name TEXT);
INSERT INTO user_role (id, name) VALUES (0, 'Администратор');
INSERT INTO user_role (id, name) VALUES (1, 'Оператор');
INSERT INTO user_role (id, name) VALUES (2, 'Эксперт');
CREATE TABLE vehicle (id INTEGER PRIMARY KEY, model_id INTEGER, reg_number TEXT, ext_number TEXT, hidden INTEGER);
CREATE TABLE vehicle_class (id INTEGER PRIMARY KEY, name TEXT);
INSERT INTO vehicle_class (id, name) VALUES (100, 'автомобиль');
INSERT INTO vehicle_class (id, name) VALUES (101, 'автомобиль');
INSERT INTO vehicle_class (id, name) VALUES (102, 'седельный тягач');
INSERT INTO vehicle_class (id, name) VALUES (200, 'прицеп');
INSERT INTO vehicle_class (id, name) VALUES (201, 'прицеп');
INSERT INTO vehicle_class (id, name) VALUES (202, 'роспуск');
INSERT INTO vehicle_class (id, name) VALUES (300, 'полуприцеп');
CREATE TABLE vehicle_model (id INTEGER PRIMARY KEY, modify_date TEXT, vin TEXT, vtype TEXT, axle_count INTEGER,
  weight INTEGER, before1995 INTEGER, container INTEGER, name TEXT, class_id INTEGER, special_length INTEGER,
  special_mass1 INTEGER, special_mass2 INTEGER, print_label TEXT, brand TEXT, author TEXT, curb_weight INTEGER,
  axles JSON, axle_groups JSON, spacing JSON, hidden INTEGER);
CREATE TABLE version (n INTEGER);
INSERT INTO version (n) VALUES (3303);
CREATE TABLE violation (id INTEGER PRIMARY KEY, name TEXT);
INSERT INTO violation (id, name) VALUES (1, 'Превышение осевой нагрузки');
INSERT INTO violation (id, name) VALUES (2, 'Превышение общей массы');
INSERT INTO violation (id, name) VALUES (3, 'Превышение общей массы и осевой нагрузки');
CREATE INDEX journal_index ON journal (time_stamp);
CREATE INDEX journal_session_index ON journal (session_id);
CREATE INDEX journal_automobile_index ON journal (automobile_id);

### PROCEDURE schema_indexes 
-- Indexes of the current schema that files of its version written by older programs lack. They
-- change no table, so the version stays; a file that has them is not written to.
CREATE INDEX IF NOT EXISTS journal_session_index ON journal (session_id);
CREATE INDEX IF NOT EXISTS journal_automobile_index ON journal (automobile_id);

### PROCEDURE create_patterns 
-- The vehicle detector's pattern database.
CREATE TABLE patterns (n INTEGER, vtype TEXT, w1 INTEGER, w2 INTEGER, w3 INTEGER, w4 INTEGER, w5 INTEGER,
  w6 INTEGER, w7 INTEGER, w8 INTEGER, w9 INTEGER, l1 INTEGER, l2 INTEGER, l3 INTEGER, l4 INTEGER, l5 INTEGER,
  l6 INTEGER, l7 INTEGER, l8 INTEGER);

### PROCEDURE schema_create_3300 
-- The older schema, version 3300, as the DBF conversion fills it and the upgrade reads it.
CREATE TABLE actions (acts_id INTEGER PRIMARY KEY, acts_name TEXT);
INSERT INTO actions (acts_id, acts_name) VALUES (1, 'Составлен акт');
INSERT INTO actions (acts_id, acts_name) VALUES (2, 'Составлен акт, автомобиль отпущен');
INSERT INTO actions (acts_id, acts_name) VALUES (3, 'Составлен акт, автомобиль задержан до устранения нарушения');
CREATE TABLE assistants (id INTEGER PRIMARY KEY, name TEXT);
CREATE TABLE axes (id INTEGER PRIMARY KEY, measurement_id INTEGER, n INTEGER, date_stamp TEXT, time_stamp TEXT,
  weight INTEGER, spacing INTEGER, before_tm INTEGER, scales_tm INTEGER, error INTEGER);
CREATE TABLE brand (brand_id INTEGER PRIMARY KEY, brand_name TEXT);
CREATE TABLE calc (j_id INTEGER, roadnorm INTEGER, code INTEGER, norm INTEGER, over INTEGER, tariff REAL, cost REAL);
CREATE TABLE calcdata (j_id INTEGER, code INTEGER, weight INTEGER, len INTEGER, error INTEGER);
CREATE TABLE cargo (id INTEGER PRIMARY KEY, name TEXT, kind INTEGER, category INTEGER, weight INTEGER,
  g_width INTEGER, g_height INTEGER, g_length INTEGER, hidden INTEGER);
CREATE TABLE cargo_kind (id INTEGER PRIMARY KEY, name TEXT);
INSERT INTO cargo_kind (id, name) VALUES (1, 'делимый');
INSERT INTO cargo_kind (id, name) VALUES (2, 'неделимый');
INSERT INTO cargo_kind (id, name) VALUES (3, 'спецавтотранспорт');
CREATE TABLE condition (id INTEGER PRIMARY KEY, scales INTEGER, scales1 INTEGER, scales2 INTEGER, location INTEGER);
CREATE TABLE countries (code INTEGER PRIMARY KEY, name TEXT);
CREATE TABLE doc (j_id INTEGER, type INTEGER, sn TEXT, issue_date TEXT, payment REAL, printed INTEGER);
CREATE TABLE drivers (id INTEGER PRIMARY KEY, birthday TEXT, address TEXT, name TEXT, license TEXT, passport TEXT,
  hidden INTEGER);
CREATE TABLE journal (j_id INTEGER PRIMARY KEY, j_vtype TEXT, j_type INTEGER, j_time TEXT, j_date TEXT,
  j_atc INTEGER, j_trailer INTEGER, j_shift INTEGER, j_route INTEGER, j_action INTEGER, j_hitch INTEGER,
  j_axis INTEGER, j_nar INTEGER, j_direct TEXT, owner_id INTEGER, bridge INTEGER, roadtype INTEGER,
  condition INTEGER, freighter INTEGER, driver INTEGER, assistant INTEGER, assistant2 INTEGER, law INTEGER,
  respondent INTEGER, j_sum REAL, trans_area INTEGER, consignee INTEGER, cargo INTEGER, script_id INTEGER,
  script_opt INTEGER, comments TEXT, escort TEXT, violations TEXT, gabarit_width INTEGER, gabarit_height INTEGER,
  gabarit_length INTEGER, measurement_id INTEGER);
CREATE TABLE j_ext_1 (j_id INTEGER, code INTEGER, data REAL);
CREATE TABLE j_ext_name (code INTEGER PRIMARY KEY, name TEXT);
CREATE TABLE laws (id INTEGER PRIMARY KEY, name TEXT, section TEXT, part INTEGER, hint TEXT);
INSERT INTO laws (id, name, section, part, hint) VALUES (1, 'КоАП РФ 12.21.1 ч.1', '12.21.1', 1, '-');
INSERT INTO laws (id, name, section, part, hint) VALUES (2, 'КоАП РФ 12.21.1 ч.2', '12.21.1', 2, '-');
INSERT INTO laws (id, name, section, part, hint) VALUES (3, 'КоАП РФ 12.21.1 ч.3', '12.21.1', 3, '-');
INSERT INTO laws (id, name, section, part, hint) VALUES (4, 'КоАП РФ 12.21.1 ч.4', '12.21.1', 4, '-');
CREATE TABLE locations (id INTEGER PRIMARY KEY, name TEXT);
CREATE TABLE marka (mrk_id INTEGER PRIMARY KEY, mrk_modify TEXT, mrk_vin TEXT, mrk_vtype TEXT, mrk_axis INTEGER,
  mrk_ax1 INTEGER, mrk_ax2 INTEGER, mrk_ax3 INTEGER, mrk_ax4 INTEGER, mrk_ax5 INTEGER, mrk_ax6 INTEGER,
  mrk_len12 INTEGER, mrk_len23 INTEGER, mrk_len34 INTEGER, mrk_len45 INTEGER, mrk_len56 INTEGER,
  mrk_weight INTEGER, mrk_tw1 INTEGER, mrk_tw2 INTEGER, mrk_tw3 INTEGER, mrk_tw4 INTEGER, mrk_tw5 INTEGER,
  mrk_tw6 INTEGER, mrk_b1995 INTEGER, mrk_cont INTEGER, mrk_model TEXT, mrk_class INTEGER, spcl_len INTEGER,
  bogie1 INTEGER, bogie2 INTEGER, bogie3 INTEGER, bogie1_lim INTEGER, bogie2_lim INTEGER, bogie3_lim INTEGER,
  spcl_mass1 INTEGER, spcl_mass2 INTEGER, printlabel TEXT, brand TEXT, author TEXT, curb_wt INTEGER,
  air_susp1 INTEGER, air_susp2 INTEGER, air_susp3 INTEGER, air_susp4 INTEGER, air_susp5 INTEGER,
  air_susp6 INTEGER, hidden INTEGER);
CREATE TABLE measurement (id INTEGER PRIMARY KEY, journal_id INTEGER, time_stamp TEXT, type INTEGER,
  total_weight INTEGER, total_error INTEGER, speed REAL);
CREATE TABLE nars (nars_id INTEGER PRIMARY KEY, nars_name TEXT);
INSERT INTO nars (nars_id, nars_name) VALUES (1, 'Превышение осевой нагрузки');
INSERT INTO nars (nars_id, nars_name) VALUES (2, 'Превышение общей массы');
INSERT INTO nars (nars_id, nars_name) VALUES (3, 'Превышение общей и осевой массы');
CREATE TABLE owners (id INTEGER PRIMARY KEY, hidden INTEGER, person INTEGER, name TEXT, address TEXT, phone TEXT,
  inn TEXT, country INTEGER, region INTEGER, comments TEXT);
CREATE TABLE permit (p_recid INTEGER, p_organ TEXT, p_begin TEXT, p_end TEXT, p_no INTEGER, p_code TEXT,
  ax1 INTEGER, ax2 INTEGER, ax3 INTEGER, ax4 INTEGER, ax5 INTEGER, ax6 INTEGER, ax7 INTEGER, ax8 INTEGER,
  ax9 INTEGER, p_full INTEGER, type INTEGER, kind INTEGER, trip_num INTEGER, a_curb_wt INTEGER, t_curb_wt INTEGER,
  issue_date TEXT);
CREATE TABLE photo (j_id INTEGER, time_stamp TEXT, code INTEGER, image JPEG);
CREATE TABLE regions (code INTEGER PRIMARY KEY, name TEXT);
CREATE TABLE rights (right_id INTEGER PRIMARY KEY, right_name TEXT);
INSERT INTO rights (right_id, right_name) VALUES (0, 'Администратор');
INSERT INTO rights (right_id, right_name) VALUES (1, 'Оператор');
INSERT INTO rights (right_id, right_name) VALUES (2, 'Эксперт');
CREATE TABLE route (route_id INTEGER PRIMARY KEY, route_len INTEGER, route_name TEXT, hidden INTEGER);
CREATE TABLE route_obj (id INTEGER, type INTEGER, param1 REAL, param2 REAL);
CREATE TABLE route_part (id INTEGER, roadnorm INTEGER, km INTEGER, season INTEGER);
CREATE TABLE scales (id INTEGER, sn TEXT, datestamp TEXT, certif TEXT, hidden INTEGER);
CREATE TABLE script (id INTEGER PRIMARY KEY, hash TEXT, datestamp TEXT, name TEXT, signed INTEGER);
CREATE TABLE script_method (script_id INTEGER, code INTEGER, name TEXT);
CREATE TABLE script_option (script_id INTEGER, code INTEGER, name TEXT);
CREATE TABLE settings (rlk_code TEXT);
INSERT INTO settings (rlk_code) VALUES ('');
CREATE TABLE shift (s_id INTEGER, s_begdate TEXT, s_enddate TEXT, s_begtime TEXT, s_endtime TEXT, s_oper INTEGER,
  hash TEXT, random INTEGER, end_cause INTEGER, integrity INTEGER, tm TEXT, tm_scl TEXT, tm_scl_d TEXT,
  tm_scl_s TEXT, n_ax_res INTEGER, n_s_break INTEGER, n_abn_term INTEGER, n_measure INTEGER, n_axis INTEGER,
  n_scl_conn INTEGER);
CREATE TABLE slog (id INTEGER PRIMARY KEY, event INTEGER, time_stamp TEXT, shift_id INTEGER, user_id INTEGER,
  details TEXT, hash TEXT, integrity INTEGER);
CREATE TABLE slog_events (id INTEGER PRIMARY KEY, name TEXT);
INSERT INTO slog_events (id, name) VALUES (1, 'смена открыта');
INSERT INTO slog_events (id, name) VALUES (2, 'смена закрыта');
INSERT INTO slog_events (id, name) VALUES (3, 'подключение к весам');
INSERT INTO slog_events (id, name) VALUES (4, 'отключение от весов');
INSERT INTO slog_events (id, name) VALUES (5, 'потеря связи с весами');
INSERT INTO slog_events (id, name) VALUES (6, 'восстановление связи с весами');
INSERT INTO slog_events (id, name) VALUES (7, 'переход в режим измерений в движении');
INSERT INTO slog_events (id, name) VALUES (8, 'переход в статический режим измерений');
INSERT INTO slog_events (id, name) VALUES (9, 'переход в режим статического домера');
INSERT INTO slog_events (id, name) VALUES (10, 'зафиксирована ось');
INSERT INTO slog_events (id, name) VALUES (11, 'зафиксирована ось в движении');
INSERT INTO slog_events (id, name) VALUES (12, 'зафиксирована ось в статике');
INSERT INTO slog_events (id, name) VALUES (13, 'зафиксирована ось в режиме статического домера');
INSERT INTO slog_events (id, name) VALUES (14, 'зафиксирована ось в статике автоматически');
INSERT INTO slog_events (id, name) VALUES (15, 'сброшено показание завеса');
INSERT INTO slog_events (id, name) VALUES (16, 'измерение сохранено в БД');
INSERT INTO slog_events (id, name) VALUES (17, 'измерение удалено из БД');
INSERT INTO slog_events (id, name) VALUES (18, 'печать документа');
CREATE TABLE tc (tc_id INTEGER PRIMARY KEY, tc_marka INTEGER, tc_number TEXT, tc_ext_no TEXT, hidden INTEGER);
CREATE TABLE trans_areas (id INTEGER PRIMARY KEY, name TEXT);
INSERT INTO trans_areas (id, name) VALUES (1, 'местная');
INSERT INTO trans_areas (id, name) VALUES (2, 'межрегиональная');
INSERT INTO trans_areas (id, name) VALUES (3, 'международная');
CREATE TABLE users (id INTEGER PRIMARY KEY, name TEXT, rights INTEGER, hash TEXT);
INSERT INTO users (id, name, rights, hash) VALUES (1, 'Admin', 0, '5e19f0c4a7b62d93e0f18c5b4a27d6e3');
CREATE TABLE version (n INTEGER);
INSERT INTO version (n) VALUES (3300);
CREATE TABLE vhcl_class (id INTEGER PRIMARY KEY, name TEXT);
INSERT INTO vhcl_class (id, name) VALUES (100, 'автомобиль');
INSERT INTO vhcl_class (id, name) VALUES (101, 'автомобиль');
INSERT INTO vhcl_class (id, name) VALUES (102, 'седельный тягач');
INSERT INTO vhcl_class (id, name) VALUES (200, 'прицеп');
INSERT INTO vhcl_class (id, name) VALUES (201, 'прицеп');
INSERT INTO vhcl_class (id, name) VALUES (202, 'роспуск');
INSERT INTO vhcl_class (id, name) VALUES (300, 'полуприцеп');
CREATE INDEX axes_index ON axes (measurement_id);
CREATE INDEX calc_index ON calc (j_id);
CREATE INDEX calcdata_index ON calcdata (j_id);
CREATE INDEX photo_index ON photo (j_id);

### PROCEDURE schema_update_3301 
UPDATE nars SET nars_name = 'Превышение общей массы и осевой нагрузки' WHERE nars_id = 3;
ALTER TABLE drivers ADD COLUMN phone TEXT;
ALTER TABLE drivers ADD COLUMN job TEXT;

### PROCEDURE schema_update_3302 
ALTER TABLE route_part ADD COLUMN name TEXT;

### PROCEDURE schema_update_3303_step_1 
-- Renames and rebuilds toward 3303. The detail tables journal_old, marka, measurement_old,
-- photo_old, route_part and route_obj stay for the conversions in code and step 2.
ALTER TABLE actions RENAME TO actions_old;
CREATE TABLE actions (id INTEGER PRIMARY KEY, name TEXT);
INSERT INTO actions (id, name) SELECT acts_id, acts_name FROM actions_old;
DROP TABLE actions_old;

ALTER TABLE assistants RENAME TO assistant;

ALTER TABLE brand RENAME TO brand_old;
CREATE TABLE brand (id INTEGER PRIMARY KEY, name TEXT);
INSERT INTO brand (id, name) SELECT brand_id, brand_name FROM brand_old;
DROP TABLE brand_old;

ALTER TABLE cargo RENAME TO cargo_old;
CREATE TABLE cargo (id INTEGER PRIMARY KEY, name TEXT, kind INTEGER, category INTEGER, weight INTEGER,
  gabarit_width INTEGER, gabarit_height INTEGER, gabarit_length INTEGER, hidden INTEGER);
INSERT INTO cargo (id, name, kind, category, weight, gabarit_width, gabarit_height, gabarit_length, hidden)
  SELECT id, name, kind, category, weight, g_width, g_height, g_length, hidden FROM cargo_old;
DROP TABLE cargo_old;

ALTER TABLE countries RENAME TO country;
ALTER TABLE drivers RENAME TO driver;

ALTER TABLE journal RENAME TO journal_old;
CREATE TABLE journal (id INTEGER PRIMARY KEY, vtype TEXT, type INTEGER, time_stamp TEXT, automobile_id INTEGER,
  trailer_id INTEGER, session_id INTEGER, route_id INTEGER, actions_id INTEGER, hitch INTEGER, axle_count INTEGER,
  violation_id INTEGER, violation_score INTEGER, direction TEXT, owner_id INTEGER, bridge INTEGER,
  condition_id INTEGER, freighter_id INTEGER, driver_id INTEGER, assistant_id INTEGER, assistant2_id INTEGER,
  law_id INTEGER, respondent INTEGER, compensation REAL, trans_area_id INTEGER, consignee_id INTEGER,
  cargo_id INTEGER, script_id INTEGER, comments TEXT, escort TEXT, violations TEXT, gabarit_width INTEGER,
  gabarit_height INTEGER, gabarit_length INTEGER, measurement_id INTEGER, measurement1_id INTEGER,
  measurement2_id INTEGER, photo1_id INTEGER, photo2_id INTEGER, permit_in JSON, permit_out JSON,
  calculations JSON, docs JSON);
CREATE INDEX journal_index ON journal (time_stamp);
INSERT INTO journal (id, vtype, type, time_stamp, automobile_id, trailer_id, session_id, route_id, actions_id,
    hitch, axle_count, violation_id, direction, owner_id, bridge, condition_id, freighter_id, driver_id,
    assistant_id, assistant2_id, law_id, respondent, compensation, trans_area_id, consignee_id, cargo_id,
    script_id, comments, escort, violations, gabarit_width, gabarit_height, gabarit_length, measurement_id)
  SELECT j_id, j_vtype, j_type, j_date || ' ' || j_time, j_atc, j_trailer, j_shift, j_route, j_action,
    j_hitch, j_axis, j_nar, j_direct, owner_id, bridge, condition, freighter, driver,
    assistant, assistant2, law, respondent, j_sum, trans_area, consignee, cargo,
    script_id, comments, escort, violations, gabarit_width, gabarit_height, gabarit_length, measurement_id
  FROM journal_old;

ALTER TABLE laws RENAME TO law;
ALTER TABLE locations RENAME TO location;

CREATE TABLE vehicle_model (id INTEGER PRIMARY KEY, modify_date TEXT, vin TEXT, vtype TEXT, axle_count INTEGER,
  weight INTEGER, before1995 INTEGER, container INTEGER, name TEXT, class_id INTEGER, special_length INTEGER,
  special_mass1 INTEGER, special_mass2 INTEGER, print_label TEXT, brand TEXT, author TEXT, curb_weight INTEGER,
  axles JSON, axle_groups JSON, spacing JSON, hidden INTEGER);
INSERT INTO vehicle_model (id, modify_date, vin, vtype, axle_count, weight, before1995, container, name, class_id,
    special_length, special_mass1, special_mass2, print_label, brand, author, curb_weight, hidden)
  SELECT mrk_id, mrk_modify, mrk_vin, mrk_vtype, mrk_axis, mrk_weight, mrk_b1995, mrk_cont, mrk_model, mrk_class,
    spcl_len, spcl_mass1, spcl_mass2, printlabel, brand, author, curb_wt, hidden
  FROM marka;

ALTER TABLE measurement RENAME TO measurement_old;
CREATE TABLE measurement (id INTEGER PRIMARY KEY, time_stamp TEXT, type INTEGER, total_weight INTEGER,
  total_error INTEGER, speed REAL, axle_time JSON, axle_weight JSON, axle_spacing JSON, axle_before_time JSON,
  axle_scales_time JSON, axle_error JSON);
INSERT INTO measurement (id, time_stamp, type, total_weight, total_error, speed)
  SELECT id, time_stamp, type, total_weight, total_error, speed FROM measurement_old;

CREATE TABLE violation (id INTEGER PRIMARY KEY, name TEXT);
INSERT INTO violation (id, name) SELECT nars_id, nars_name FROM nars;
DROP TABLE nars;

ALTER TABLE owners RENAME TO contractor;
ALTER TABLE regions RENAME TO region;

CREATE TABLE user_role (id INTEGER PRIMARY KEY, name TEXT);
INSERT INTO user_role (id, name) SELECT right_id, right_name FROM rights;
DROP TABLE rights;

ALTER TABLE route RENAME TO route_old;
CREATE TABLE route (id INTEGER PRIMARY KEY, km INTEGER, name TEXT, parts JSON, objects JSON, hidden INTEGER);
INSERT INTO route (id, km, name, hidden) SELECT route_id, route_len, route_name, hidden FROM route_old;
DROP TABLE route_old;

ALTER TABLE scales RENAME TO scales_old;
CREATE TABLE scales (id INTEGER PRIMARY KEY, name TEXT, sn TEXT, calibr_date TEXT, calibr_certif TEXT, hidden INTEGER);
INSERT INTO scales (id, name, sn, calibr_date, calibr_certif, hidden)
  SELECT id, 'ЗЕБ-3', sn, datestamp, certif, hidden FROM scales_old;
DROP TABLE scales_old;

ALTER TABLE script RENAME TO script_old;
CREATE TABLE script (id INTEGER PRIMARY KEY, hash TEXT, date_stamp TEXT, name TEXT, signed INTEGER, script TEXT);
INSERT INTO script (id, hash, date_stamp, name, signed) SELECT id, hash, datestamp, name, signed FROM script_old;
DROP TABLE script_old;
DROP TABLE script_option;

CREATE TABLE session (id INTEGER PRIMARY KEY, begin_time TEXT, end_time TEXT, user_id INTEGER, hash TEXT,
  random INTEGER, end_cause INTEGER, time_total TEXT, time_scales TEXT, time_scales_dyn TEXT, time_scales_stat TEXT,
  cnt_axle_cancel INTEGER, cnt_break INTEGER, cnt_crash INTEGER, cnt_measurement INTEGER, cnt_axle INTEGER,
  cnt_scales_conn INTEGER);
INSERT INTO session (id, begin_time, end_time, user_id, hash, random, end_cause, time_total, time_scales,
    time_scales_dyn, time_scales_stat, cnt_axle_cancel, cnt_break, cnt_crash, cnt_measurement, cnt_axle,
    cnt_scales_conn)
  SELECT s_id, s_begdate || ' ' || s_begtime, s_enddate || ' ' || s_endtime, s_oper, hash, random, end_cause, tm,
    tm_scl, tm_scl_d, tm_scl_s, n_ax_res, n_s_break, n_abn_term, n_measure, n_axis, n_scl_conn
  FROM shift;
DROP TABLE shift;

ALTER TABLE slog RENAME TO slog_old;
CREATE TABLE slog (id INTEGER PRIMARY KEY, event_id INTEGER, time_stamp TEXT, session_id INTEGER, user_id INTEGER,
  details TEXT, hash TEXT);
INSERT INTO slog (id, event_id, time_stamp, session_id, user_id, details, hash)
  SELECT id, event, replace(time_stamp, '.', '-'), shift_id, user_id, details, hash FROM slog_old;
DROP TABLE slog_old;

ALTER TABLE slog_events RENAME TO slog_event;

CREATE TABLE vehicle (id INTEGER PRIMARY KEY, model_id INTEGER, reg_number TEXT, ext_number TEXT, hidden INTEGER);
INSERT INTO vehicle (id, model_id, reg_number, ext_number, hidden)
  SELECT tc_id, tc_marka, tc_number, tc_ext_no, hidden FROM tc;
DROP TABLE tc;

ALTER TABLE trans_areas RENAME TO trans_area;

CREATE TABLE user (id INTEGER PRIMARY KEY, name TEXT, role_id INTEGER, hash TEXT);
INSERT INTO user (id, name, role_id, hash) SELECT id, name, rights, hash FROM users;
DROP TABLE users;

ALTER TABLE vhcl_class RENAME TO vehicle_class;

-- When scripts gave one method code different names, the script with the highest id wins.
CREATE TABLE roadnorm (code INTEGER PRIMARY KEY, name TEXT);
INSERT OR REPLACE INTO roadnorm (code, name) SELECT code, name FROM script_method ORDER BY script_id;

ALTER TABLE photo RENAME TO photo_old;
CREATE TABLE photo (id INTEGER PRIMARY KEY, time_stamp TEXT, code INTEGER, image JPEG);
INSERT INTO photo (id, time_stamp, code, image) SELECT rowid, time_stamp, code, image FROM photo_old;

CREATE TABLE journal_variable (code INTEGER PRIMARY KEY, name TEXT);

### PROCEDURE schema_update_3303_step_2 
DROP TABLE axes;
DROP TABLE calc;
DROP TABLE calcdata;
DROP TABLE doc;
DROP TABLE journal_old;
DROP TABLE marka;
DROP TABLE permit;
DROP TABLE route_obj;
DROP TABLE route_part;
DROP TABLE j_ext_1;
DROP TABLE j_ext_name;
DROP TABLE measurement_old;
DROP TABLE photo_old;

### PROCEDURE import_model 
-- Dictionary import from another journal database attached as ImportSource: every unhidden
-- source model not already present unhidden here is added under a new id. Empty columns
-- compare equal to empty ones, so importing a copy of this database adds nothing.
CREATE TABLE mem.vehicle_model_selected (id INTEGER);
INSERT INTO mem.vehicle_model_selected (id) SELECT s.id FROM ImportSource.vehicle_model s
  WHERE coalesce(s.hidden, 0) = 0 AND NOT EXISTS (SELECT 1 FROM main.vehicle_model t
    WHERE coalesce(t.hidden, 0) = 0 AND t.modify_date IS s.modify_date AND t.vtype IS s.vtype
      AND t.axle_count IS s.axle_count AND t.name IS s.name AND t.brand IS s.brand AND t.class_id IS s.class_id
      AND t.axles IS s.axles AND t.vin IS s.vin AND t.weight IS s.weight AND t.before1995 IS s.before1995
      AND t.container IS s.container AND t.special_length IS s.special_length
      AND t.special_mass1 IS s.special_mass1 AND t.special_mass2 IS s.special_mass2
      AND t.print_label IS s.print_label AND t.author IS s.author AND t.curb_weight IS s.curb_weight
      AND t.axle_groups IS s.axle_groups AND t.spacing IS s.spacing);
INSERT INTO main.vehicle_model (modify_date, vin, vtype, axle_count, weight, before1995, container, name, class_id,
    special_length, special_mass1, special_mass2, print_label, brand, author, curb_weight, axles, axle_groups,
    spacing, hidden)
  SELECT modify_date, vin, vtype, axle_count, weight, before1995, container, name, class_id, special_length,
    special_mass1, special_mass2, print_label, brand, author, curb_weight, axles, axle_groups, spacing, hidden
  FROM ImportSource.vehicle_model WHERE id IN (SELECT id FROM mem.vehicle_model_selected) ORDER BY id;
UPDATE mem.import_result SET update_count = 0, add_count = (SELECT count(*) FROM mem.vehicle_model_selected);
DROP TABLE mem.vehicle_model_selected;

### PROCEDURE import_brand 
-- Brands have no hidden flag: every source brand whose name is not here is added.
CREATE TABLE mem.brand_selected (id INTEGER);
INSERT INTO mem.brand_selected (id) SELECT s.id FROM ImportSource.brand s
  WHERE NOT EXISTS (SELECT 1 FROM main.brand t WHERE t.name IS s.name);
INSERT INTO main.brand (name) SELECT name FROM ImportSource.brand
  WHERE id IN (SELECT id FROM mem.brand_selected) ORDER BY id;
UPDATE mem.import_result SET update_count = 0, add_count = (SELECT count(*) FROM mem.brand_selected);
DROP TABLE mem.brand_selected;

### PROCEDURE import_scales 
-- A source scales record is taken unless a record of the same serial number calibrated on the
-- same day or later is here; the older records of that serial number are hidden first.
CREATE TABLE mem.tmp_scales (id INTEGER, sn TEXT);
INSERT INTO mem.tmp_scales (id, sn) SELECT s.id, s.sn FROM ImportSource.scales s
  WHERE coalesce(s.hidden, 0) = 0 AND NOT EXISTS (SELECT 1 FROM main.scales t
    WHERE coalesce(t.hidden, 0) = 0 AND t.sn IS s.sn
      AND (t.calibr_date >= s.calibr_date OR (t.calibr_date IS NULL AND s.calibr_date IS NULL)));
UPDATE main.scales SET hidden = 1 WHERE coalesce(hidden, 0) = 0 AND sn IN (SELECT sn FROM mem.tmp_scales);
INSERT INTO main.scales (name, sn, calibr_date, calibr_certif, hidden)
  SELECT name, sn, calibr_date, calibr_certif, 0 FROM ImportSource.scales
  WHERE id IN (SELECT id FROM mem.tmp_scales) ORDER BY id;
UPDATE mem.import_result SET update_count = 0, add_count = (SELECT count(*) FROM mem.tmp_scales);
DROP TABLE mem.tmp_scales;

### PROCEDURE import_route 
CREATE TABLE mem.route_selected (id INTEGER);
INSERT INTO mem.route_selected (id) SELECT s.id FROM ImportSource.route s
  WHERE coalesce(s.hidden, 0) = 0 AND NOT EXISTS (SELECT 1 FROM main.route t
    WHERE coalesce(t.hidden, 0) = 0 AND t.name IS s.name AND t.km IS s.km AND t.parts IS s.parts
      AND t.objects IS s.objects);
INSERT INTO main.route (km, name, parts, objects, hidden) SELECT km, name, parts, objects, hidden
  FROM ImportSource.route WHERE id IN (SELECT id FROM mem.route_selected) ORDER BY id;
UPDATE mem.import_result SET update_count = 0, add_count = (SELECT count(*) FROM mem.route_selected);
DROP TABLE mem.route_selected;

### PROCEDURE import_contractor 
CREATE TABLE mem.contractor_selected (id INTEGER);
INSERT INTO mem.contractor_selected (id) SELECT s.id FROM ImportSource.contractor s
  WHERE coalesce(s.hidden, 0) = 0 AND NOT EXISTS (SELECT 1 FROM main.contractor t
    WHERE coalesce(t.hidden, 0) = 0 AND t.name IS s.name AND t.person IS s.person AND t.address IS s.address
      AND t.phone IS s.phone AND t.inn IS s.inn AND t.country IS s.country AND t.region IS s.region
      AND t.comments IS s.comments);
INSERT INTO main.contractor (hidden, person, name, address, phone, inn, country, region, comments)
  SELECT hidden, person, name, address, phone, inn, country, region, comments FROM ImportSource.contractor
  WHERE id IN (SELECT id FROM mem.contractor_selected) ORDER BY id;
UPDATE mem.import_result SET update_count = 0, add_count = (SELECT count(*) FROM mem.contractor_selected);
DROP TABLE mem.contractor_selected;

### PROCEDURE export_dict 
-- Export of the dictionaries into a new journal database attached as dst; every row gets a
-- new id there, hidden rows stay behind (brands have no hidden flag).
INSERT INTO dst.brand (name) SELECT name FROM brand ORDER BY id;
INSERT INTO dst.contractor (hidden, person, name, address, phone, inn, country, region, comments)
  SELECT hidden, person, name, address, phone, inn, country, region, comments FROM contractor
  WHERE hidden = 0 ORDER BY id;
INSERT INTO dst.vehicle_model (modify_date, vin, vtype, axle_count, weight, before1995, container, name, class_id,
    special_length, special_mass1, special_mass2, print_label, brand, author, curb_weight, axles, axle_groups,
    spacing, hidden)
  SELECT modify_date, vin, vtype, axle_count, weight, before1995, container, name, class_id, special_length,
    special_mass1, special_mass2, print_label, brand, author, curb_weight, axles, axle_groups, spacing, hidden
  FROM vehicle_model WHERE hidden = 0 ORDER BY id;
INSERT INTO dst.route (km, name, parts, objects, hidden) SELECT km, name, parts, objects, hidden FROM route
  WHERE hidden = 0 ORDER BY id;
INSERT INTO dst.scales (name, sn, calibr_date, calibr_certif, hidden)
  SELECT name, sn, calibr_date, calibr_certif, hidden FROM scales WHERE hidden = 0 ORDER BY id;

### PROCEDURE dbf_3019_to_3020 
-- Older software 3019 -> 3020 (staging database of the DBF conversion): dictionaries of
-- their own, drivers moved out of the journal, the calculation columns of the journal.
CREATE TABLE countries (code numeric(3), name char(60));
CREATE TABLE regions (code numeric(2), name char(30));
CREATE TABLE drivers (id NUMERIC(8,0), birthday DATE, address CHAR(150), name CHAR(50), license CHAR(20));
CREATE TABLE cargoes (id numeric(6), name char(60), kind numeric(1));
CREATE TABLE assistants (id numeric(4), name char(100));
CREATE TABLE locations (id numeric(6), name char(150));
CREATE TABLE violations (j_id numeric(8), text char(200));
CREATE TABLE laws (id numeric(4), name char(50), section char(10), part numeric(4), hint char(50));
INSERT INTO laws (id, name, section, part, hint) VALUES (1, 'КоАП 12.21.1 ч.1', '12.21.1', 1, '-');
INSERT INTO laws (id, name, section, part, hint) VALUES (2, 'КоАП 12.21.1 ч.2', '12.21.1', 2, '-');
INSERT INTO laws (id, name, section, part, hint) VALUES (3, 'КоАП 12.21.1 ч.3', '12.21.1', 3, '-');
INSERT INTO laws (id, name, section, part, hint) VALUES (4, 'КоАП 12.21.1 ч.4', '12.21.1', 4, '-');
CREATE TABLE scales (id numeric(6), sn char(20), datestamp date, certif char(20));
CREATE TABLE condition (id numeric(8), scales numeric(6), location numeric(6), operator numeric(8));
CREATE TABLE vhcl_class (id numeric(6), name char(50));
INSERT INTO vhcl_class (id, name) VALUES (100, 'автомобиль / седельный тягач');
INSERT INTO vhcl_class (id, name) VALUES (101, 'автомобиль');
INSERT INTO vhcl_class (id, name) VALUES (102, 'седельный тягач');
INSERT INTO vhcl_class (id, name) VALUES (200, 'прицеп / полуприцеп');
INSERT INTO vhcl_class (id, name) VALUES (201, 'прицеп');
INSERT INTO vhcl_class (id, name) VALUES (202, 'роспуск');
INSERT INTO vhcl_class (id, name) VALUES (300, 'полуприцеп');
CREATE TABLE tir_type (id boolean, name char(6));
INSERT INTO tir_type (id, name) VALUES (1, 'МАП');
INSERT INTO tir_type (id, name) VALUES (0, 'по РФ');
CREATE TABLE cargo_kind (id numeric(1), name char(20));
INSERT INTO cargo_kind (id, name) VALUES (1, 'делимый');
INSERT INTO cargo_kind (id, name) VALUES (2, 'неделимый');
INSERT INTO cargo_kind (id, name) VALUES (3, 'спецавтотранспорт');
DROP TABLE IF EXISTS nars;
CREATE TABLE nars (nars_id numeric(8), nars_name char(50), nars_type numeric(3));
INSERT INTO nars (nars_id, nars_name) VALUES (1, 'превышение осевых нагрузок');
INSERT INTO nars (nars_id, nars_name) VALUES (2, 'превышение общей массы');
INSERT INTO nars (nars_id, nars_name) VALUES (3, 'превышение общей массы и осевых нагрузок');
ALTER TABLE owners ADD country numeric(3);
ALTER TABLE owners ADD region numeric(2);
ALTER TABLE journal ADD cargo_type numeric(6);
ALTER TABLE journal ADD tir boolean;
ALTER TABLE journal ADD condition numeric(8);
ALTER TABLE journal ADD freighter numeric(8);
ALTER TABLE journal ADD driver numeric(8);
ALTER TABLE journal ADD f1 numeric(6);
ALTER TABLE journal ADD f2 numeric(6);
ALTER TABLE journal ADD f3 numeric(6);
ALTER TABLE journal ADD f4 numeric(6);
ALTER TABLE journal ADD f5 numeric(6);
ALTER TABLE journal ADD f6 numeric(6);
ALTER TABLE journal ADD f7 numeric(6);
ALTER TABLE journal ADD f8 numeric(6);
ALTER TABLE journal ADD f9 numeric(6);
ALTER TABLE journal ADD ffull numeric(6);
ALTER TABLE journal ADD p1 numeric(6);
ALTER TABLE journal ADD p2 numeric(6);
ALTER TABLE journal ADD p3 numeric(6);
ALTER TABLE journal ADD p4 numeric(6);
ALTER TABLE journal ADD p5 numeric(6);
ALTER TABLE journal ADD p6 numeric(6);
ALTER TABLE journal ADD p7 numeric(6);
ALTER TABLE journal ADD p8 numeric(6);
ALTER TABLE journal ADD p9 numeric(6);
ALTER TABLE journal ADD pfull numeric(6);
ALTER TABLE journal ADD l12 numeric(6);
ALTER TABLE journal ADD l23 numeric(6);
ALTER TABLE journal ADD l34 numeric(6);
ALTER TABLE journal ADD l45 numeric(6);
ALTER TABLE journal ADD l56 numeric(6);
ALTER TABLE journal ADD l67 numeric(6);
ALTER TABLE journal ADD l78 numeric(6);
ALTER TABLE journal ADD l89 numeric(6);
ALTER TABLE journal ADD penalty numeric(8,2);
ALTER TABLE journal ADD protocol numeric(8);
ALTER TABLE journal ADD assistant numeric(6);
ALTER TABLE journal ADD law numeric(1);
INSERT INTO drivers (id, name, license) SELECT j_id, j_driver, j_udost FROM journal
  WHERE (j_driver IS NOT NULL AND j_driver <> '') OR (j_udost IS NOT NULL AND j_udost <> '');
UPDATE journal SET j_driver = NULL, j_udost = NULL;

### PROCEDURE dbf_3023_to_3024 
-- Older software 3023 -> 3024: road parts of the routes and the calculation rows taken out
-- of the journal.
CREATE TABLE route_part (id numeric(8), roadnorm numeric(8), km numeric(6));
CREATE TABLE calc (j_id numeric(8), roadnorm numeric(8), code numeric(1), norm numeric(6), limit_ numeric(6),
  over numeric(6), tariff numeric(8,6), cost numeric(8,2), edit boolean);
CREATE TABLE calcdata (j_id numeric(8), code numeric(1), weight numeric(6), len numeric(6));
INSERT INTO calcdata (j_id, code, weight) SELECT j_id, 0, ffull FROM journal WHERE ffull > 0;
INSERT INTO calcdata (j_id, code, weight) SELECT j_id, 1, f1 FROM journal WHERE f1 > 0 AND j_axis > 1;
INSERT INTO calcdata (j_id, code, weight, len) SELECT j_id, 2, f2, l12 FROM journal WHERE f2 > 0 AND j_axis > 2;
INSERT INTO calcdata (j_id, code, weight, len) SELECT j_id, 3, f3, l23 FROM journal WHERE f3 > 0 AND j_axis > 3;
INSERT INTO calcdata (j_id, code, weight, len) SELECT j_id, 4, f4, l34 FROM journal WHERE f4 > 0 AND j_axis > 4;
INSERT INTO calcdata (j_id, code, weight, len) SELECT j_id, 5, f5, l45 FROM journal WHERE f5 > 0 AND j_axis > 5;
INSERT INTO calcdata (j_id, code, weight, len) SELECT j_id, 6, f6, l56 FROM journal WHERE f6 > 0 AND j_axis > 6;
INSERT INTO calcdata (j_id, code, weight, len) SELECT j_id, 7, f7, l67 FROM journal WHERE f7 > 0 AND j_axis > 7;
INSERT INTO calcdata (j_id, code, weight, len) SELECT j_id, 8, f8, l78 FROM journal WHERE f8 > 0 AND j_axis > 8;
INSERT INTO calcdata (j_id, code, weight, len) SELECT j_id, 9, f9, l89 FROM journal WHERE f9 > 0 AND j_axis > 9;
INSERT INTO calc (j_id, roadnorm, code, limit_) SELECT j_id, roadtype, 0, pfull FROM journal WHERE pfull > 0;
INSERT INTO calc (j_id, roadnorm, code, limit_) SELECT j_id, roadtype, 1, p1 FROM journal WHERE p1 > 0;
INSERT INTO calc (j_id, roadnorm, code, limit_) SELECT j_id, roadtype, 2, p2 FROM journal WHERE p2 > 0;
INSERT INTO calc (j_id, roadnorm, code, limit_) SELECT j_id, roadtype, 3, p3 FROM journal WHERE p3 > 0 AND j_axis > 2;
INSERT INTO calc (j_id, roadnorm, code, limit_) SELECT j_id, roadtype, 4, p4 FROM journal WHERE p4 > 0 AND j_axis > 3;
INSERT INTO calc (j_id, roadnorm, code, limit_) SELECT j_id, roadtype, 5, p5 FROM journal WHERE p5 > 0 AND j_axis > 4;
INSERT INTO calc (j_id, roadnorm, code, limit_) SELECT j_id, roadtype, 6, p6 FROM journal WHERE p6 > 0 AND j_axis > 5;
INSERT INTO calc (j_id, roadnorm, code, limit_) SELECT j_id, roadtype, 7, p7 FROM journal WHERE p7 > 0 AND j_axis > 6;
INSERT INTO calc (j_id, roadnorm, code, limit_) SELECT j_id, roadtype, 8, p8 FROM journal WHERE p8 > 0 AND j_axis > 7;
INSERT INTO calc (j_id, roadnorm, code, limit_) SELECT j_id, roadtype, 9, p9 FROM journal WHERE p9 > 0 AND j_axis > 8;
UPDATE calc SET edit = 0, over = 0, cost = 0, tariff = 0;
INSERT INTO route_part (id, roadnorm, km) SELECT route_id, 0, route_lenk FROM route WHERE route_lenk > 0;
INSERT INTO route_part (id, roadnorm, km) SELECT route_id, 1, route_leno FROM route WHERE route_leno > 0;
INSERT INTO route_part (id, roadnorm, km) SELECT route_id, 2, route_lenp FROM route WHERE route_lenp > 0;
INSERT INTO route_part (id, roadnorm, km) SELECT route_id, 0, route_len FROM route
  WHERE IFNULL(route_lenk + route_leno + route_lenp, 0) = 0 AND route_len > 0;
DROP TABLE exctarif;

### PROCEDURE dbf_3024_to_3025 
ALTER TABLE measured ADD msrd_speed numeric(8,2);

### PROCEDURE dbf_3025_to_3026 
ALTER TABLE route_part ADD season numeric(2,0);
UPDATE route_part SET season = 0;
CREATE TABLE roads_norm (road_id numeric(18), season numeric(2), roadnorm numeric(8));
CREATE TABLE j_route (j_id numeric(8), name char(250));
CREATE TABLE j_route_part (j_id numeric(8), roadnorm numeric(8), km numeric(6));

### PROCEDURE dbf_3026_to_3027 
ALTER TABLE marka ADD brand char(50);
UPDATE marka SET brand = (SELECT brand_name FROM brand WHERE brand.brand_id = marka.mrk_brand);
ALTER TABLE marka ADD author char(50);
ALTER TABLE marka ADD hidden boolean;
UPDATE marka SET hidden = 0;
ALTER TABLE route ADD hidden boolean;
UPDATE route SET hidden = 0;
ALTER TABLE owners ADD hidden boolean;
UPDATE owners SET hidden = 0;
ALTER TABLE cargoes ADD hidden boolean;
UPDATE cargoes SET hidden = 0;
ALTER TABLE tc ADD hidden boolean;
UPDATE tc SET hidden = 0;

### PROCEDURE dbf_3027_to_3028 
UPDATE marka SET mrk_len12 = NULL WHERE mrk_axis < 2;
UPDATE marka SET mrk_len23 = NULL WHERE mrk_axis < 3;
UPDATE marka SET mrk_len34 = NULL WHERE mrk_axis < 4;
UPDATE marka SET mrk_len45 = NULL WHERE mrk_axis < 5;
UPDATE marka SET mrk_len56 = NULL WHERE mrk_axis < 6;
ALTER TABLE condition ADD scales1 numeric(6);
ALTER TABLE condition ADD scales2 numeric(6);
ALTER TABLE scales ADD hidden boolean;
UPDATE scales SET hidden = 0;
CREATE TABLE slog (id numeric(8), event numeric(4), time_stamp char(19), shift_id numeric(8), user_id numeric(8),
  hash char(32), integrity boolean);
CREATE TABLE slog_events (id numeric(4), name char(100));
INSERT INTO slog_events (id, name) VALUES (1, 'смена открыта');
INSERT INTO slog_events (id, name) VALUES (2, 'смена закрыта');
INSERT INTO slog_events (id, name) VALUES (3, 'подключение к весам');
INSERT INTO slog_events (id, name) VALUES (4, 'отключение от весов');
INSERT INTO slog_events (id, name) VALUES (5, 'потеря связи с весами');
INSERT INTO slog_events (id, name) VALUES (6, 'восстановление связи с весами');
INSERT INTO slog_events (id, name) VALUES (7, 'переход в динамический режим измерений');
INSERT INTO slog_events (id, name) VALUES (8, 'переход в статический режим измерений');
INSERT INTO slog_events (id, name) VALUES (9, 'переход в режим статического домера');
INSERT INTO slog_events (id, name) VALUES (10, 'зафиксирована ось');
INSERT INTO slog_events (id, name) VALUES (11, 'зафиксирована ось в динамике');
INSERT INTO slog_events (id, name) VALUES (12, 'зафиксирована ось в статике');
INSERT INTO slog_events (id, name) VALUES (13, 'зафиксирована ось в режиме статического домера');
INSERT INTO slog_events (id, name) VALUES (14, 'зафиксирована ось в статике автоматически');
INSERT INTO slog_events (id, name) VALUES (15, 'сброшено показание завеса');
INSERT INTO slog_events (id, name) VALUES (16, 'измерение сохранено в БД');
INSERT INTO slog_events (id, name) VALUES (17, 'измерение удалено из БД');
INSERT INTO slog_events (id, name) VALUES (18, 'печать документа');
CREATE TABLE slog_details (id numeric(8), text char(100));
ALTER TABLE shift ADD hash char(32);
ALTER TABLE shift ADD random numeric(8);
ALTER TABLE shift ADD end_cause numeric(2);
ALTER TABLE shift ADD integrity boolean;
ALTER TABLE shift ADD tm char(18);
ALTER TABLE shift ADD tm_scl char(18);
ALTER TABLE shift ADD tm_scl_d char(18);
ALTER TABLE shift ADD tm_scl_s char(18);
ALTER TABLE shift ADD n_ax_res numeric(6);
ALTER TABLE shift ADD n_s_break numeric(6);
ALTER TABLE shift ADD n_abn_term numeric(6);
ALTER TABLE shift ADD n_measure numeric(6);
ALTER TABLE shift ADD n_axis numeric(6);
ALTER TABLE shift ADD n_scl_conn numeric(6);

### PROCEDURE dbf_3028_to_3029 
CREATE TABLE j_ext_name (code numeric(6), name char(100));
CREATE TABLE j_ext_1 (j_id numeric(8), code numeric(6), data numeric(12,4));

### PROCEDURE dbf_3035_to_3036 
-- Older software 3035 -> 3036: kinds of carriage, permit details, the cargo of each journal
-- row and the documents taken out of the journal.
ALTER TABLE journal ADD trans_area numeric(1);
ALTER TABLE journal ADD consignee numeric(8);
ALTER TABLE journal ADD a_air_susp boolean;
ALTER TABLE journal ADD t_air_susp boolean;
CREATE TABLE trans_areas (id numeric(1), name char(20));
INSERT INTO trans_areas (id, name) VALUES (1, 'местная');
INSERT INTO trans_areas (id, name) VALUES (2, 'межрегиональная');
INSERT INTO trans_areas (id, name) VALUES (3, 'международная');
UPDATE journal SET trans_area = 3 WHERE tir = 1;
ALTER TABLE permit ADD type numeric(1);
UPDATE permit SET type = 1;
ALTER TABLE permit ADD kind numeric(1);
ALTER TABLE permit ADD trip_num numeric(3);
ALTER TABLE permit ADD a_curb_wt numeric(6);
ALTER TABLE permit ADD t_curb_wt numeric(6);
ALTER TABLE permit ADD issue_date date;
CREATE TABLE escort (j_id numeric(8), text char(60));
ALTER TABLE marka ADD curb_wt numeric(6);
CREATE TABLE cargo (j_id numeric(8), name char(60), kind numeric(1), category numeric(1), weight numeric(6),
  g_width numeric(6), g_height numeric(6), g_length numeric(6));
INSERT INTO cargo (j_id, name, kind) SELECT j.j_id, c.name, c.kind FROM journal j
  LEFT OUTER JOIN cargoes c ON c.id = j.cargo_type WHERE j.cargo_type IS NOT NULL;
DROP TABLE cargoes;
CREATE TABLE doc (j_id numeric(8), type numeric(3), sn char(16), issue_date date, payment numeric(8,2),
  printed boolean);
INSERT INTO doc (j_id, type, sn) SELECT j_id, 1, act FROM journal WHERE act IS NOT NULL;
INSERT INTO doc (j_id, type, sn) SELECT j_id, 2, CAST(protocol AS TEXT) FROM journal WHERE protocol IS NOT NULL;
INSERT INTO doc (j_id, type, sn, payment) SELECT j_id, 3, decision, penalty FROM journal
  WHERE decision IS NOT NULL OR penalty IS NOT NULL;
UPDATE marka SET mrk_podv = NULL;

### PROCEDURE dbf_3036_to_3037 
DROP TABLE j_route;
DROP TABLE j_route_part;

### PROCEDURE dbf_3037_to_3038 
CREATE TABLE script (id numeric(8), hash char(32), datestamp char(10), name char(250), signed boolean);
CREATE TABLE script_method (script_id numeric(8), code numeric(8), name char(100));
ALTER TABLE journal ADD script_id numeric(8);

### PROCEDURE dbf_3039_to_3040 
-- Older software 3039 -> 3040: drivers and cargoes get ids of their own; the conversion then
-- makes them unique and links the journal to them.
ALTER TABLE journal ADD assistant2 numeric(6);
ALTER TABLE journal ADD cargo numeric(8);
ALTER TABLE drivers ADD hidden boolean;
ALTER TABLE drivers ADD j_id numeric(8);
ALTER TABLE cargo ADD id numeric(8);
ALTER TABLE cargo ADD hidden boolean;
UPDATE drivers SET hidden = 0, j_id = id, id = 0;
UPDATE cargo SET hidden = 0, id = 0;
UPDATE journal SET driver = NULL, cargo = NULL;

### PROCEDURE dbf_3040_to_3041 
ALTER TABLE marka ADD air_susp1 boolean;
ALTER TABLE marka ADD air_susp2 boolean;
ALTER TABLE marka ADD air_susp3 boolean;
ALTER TABLE marka ADD air_susp4 boolean;
ALTER TABLE marka ADD air_susp5 boolean;
ALTER TABLE marka ADD air_susp6 boolean;
UPDATE marka SET air_susp1 = mrk_podv, air_susp2 = mrk_podv, air_susp3 = mrk_podv, air_susp4 = mrk_podv,
  air_susp5 = mrk_podv, air_susp6 = mrk_podv;
ALTER TABLE journal ADD script_opt numeric(2);
CREATE TABLE script_option (script_id numeric(8), code numeric(2), name char(50));

### PROCEDURE dbf_3041_to_3300 
-- Transfer of the staging database (attached as dbf, legacy layout 3041) into a database just
-- created with schema 3300. Measurements, their axles and the photos follow in the program.
CREATE INDEX dbf.axes_index ON axes (journal_id);
CREATE INDEX dbf.calc_index ON calc (j_id);
CREATE INDEX dbf.calcdata_index ON calcdata (j_id);
CREATE INDEX dbf.measured_index ON measured (msrd_recid);
CREATE INDEX dbf.measures_index ON measures (msrs_recid);
CREATE INDEX dbf.owners_index ON owners (id);
CREATE INDEX dbf.slog_details_index ON slog_details (id);
CREATE INDEX dbf.journal_index ON journal (j_id);
CREATE INDEX dbf.comments_index ON comments (j_id);
CREATE INDEX dbf.escort_index ON escort (j_id);
CREATE INDEX dbf.violations_index ON violations (j_id);
CREATE INDEX dbf.j_gabarit_index ON j_gabarit (j_id);
CREATE INDEX dbf.ownercomments_index ON ownercomments (id);
-- The shipped administrator stays when the older database brings no user account of its own.
DELETE FROM users WHERE EXISTS (SELECT 1 FROM dbf.users WHERE id > 0);
INSERT INTO assistants (id, name) SELECT id, name FROM dbf.assistants WHERE id > 0;
INSERT INTO brand (brand_id, brand_name) SELECT brand_id, brand_name FROM dbf.brand WHERE brand_id > 0;
INSERT INTO calc (j_id, roadnorm, code, norm, over, tariff, cost) SELECT j_id, roadnorm, code, norm, over, tariff,
  cost FROM dbf.calc;
INSERT INTO calcdata (j_id, code, weight, len, error) SELECT j_id, code, weight, len, error FROM dbf.calcdata;
INSERT INTO cargo (id, name, kind, category, weight, g_width, g_height, g_length, hidden) SELECT id, name, kind,
  category, weight, g_width, g_height, g_length, hidden FROM dbf.cargo WHERE id > 0;
INSERT INTO condition (id, scales, scales1, scales2, location) SELECT id, scales, scales1, scales2,
  location FROM dbf.condition WHERE id > 0;
INSERT INTO countries (code, name) SELECT code, name FROM dbf.countries WHERE code > 0;
INSERT INTO doc (j_id, type, sn, issue_date, payment, printed) SELECT j_id, type, sn, issue_date, payment,
  printed FROM dbf.doc;
INSERT INTO drivers (id, birthday, address, name, license, passport, hidden) SELECT id, birthday, address, name,
  license, passport, hidden FROM dbf.drivers WHERE id > 0;
INSERT INTO journal (j_id, j_vtype, j_type, j_time, j_date, j_atc, j_trailer, j_shift, j_route, j_action, j_hitch,
  j_axis, j_nar, j_direct, owner_id, bridge, roadtype, condition, freighter, driver, assistant, assistant2, law,
  respondent, j_sum, trans_area, consignee, cargo, script_id, script_opt, comments, escort, violations,
  gabarit_width, gabarit_height, gabarit_length)
  SELECT j.j_id, j.j_vtype, j.j_type, j.j_time, j.j_date, j.j_atc, j.j_trailer, j.j_shift, j.j_route, j.j_action,
  j.j_hitch, j.j_axis, j.j_nar, j.j_direct, j.owner_id, j.bridge, j.roadtype, j.condition, j.freighter, j.driver,
  j.assistant, j.assistant2, j.law, j.respondent, j.j_sum, j.trans_area, j.consignee, j.cargo, j.script_id,
  j.script_opt,
    (SELECT text FROM dbf.comments c WHERE c.j_id = j.j_id), (SELECT text FROM dbf.escort e WHERE e.j_id = j.j_id),
    (SELECT text FROM dbf.violations v WHERE v.j_id = j.j_id), g.w, g.h, g.l
  FROM dbf.journal j LEFT OUTER JOIN dbf.j_gabarit g ON g.j_id = j.j_id WHERE j.j_id > 0;
INSERT INTO j_ext_1 (j_id, code, data) SELECT j_id, code, data FROM dbf.j_ext_1;
INSERT INTO j_ext_name (code, name) SELECT code, name FROM dbf.j_ext_name WHERE code > 0;
INSERT INTO locations (id, name) SELECT id, name FROM dbf.locations WHERE id > 0;
INSERT INTO marka (mrk_id, mrk_modify, mrk_vin, mrk_vtype, mrk_axis, mrk_ax1, mrk_ax2, mrk_ax3, mrk_ax4, mrk_ax5,
  mrk_ax6, mrk_len12, mrk_len23, mrk_len34, mrk_len45, mrk_len56, mrk_weight, mrk_tw1, mrk_tw2, mrk_tw3, mrk_tw4,
  mrk_tw5, mrk_tw6, mrk_b1995, mrk_cont, mrk_model, mrk_class, spcl_len, bogie1, bogie2, bogie3, bogie1_lim,
  bogie2_lim, bogie3_lim, spcl_mass1, spcl_mass2, printlabel, brand, author, curb_wt, air_susp1, air_susp2,
  air_susp3, air_susp4, air_susp5, air_susp6, hidden) SELECT mrk_id, mrk_modify, mrk_vin, mrk_vtype, mrk_axis,
  mrk_ax1, mrk_ax2, mrk_ax3, mrk_ax4, mrk_ax5, mrk_ax6, mrk_len12, mrk_len23, mrk_len34, mrk_len45, mrk_len56,
  mrk_weight, mrk_tw1, mrk_tw2, mrk_tw3, mrk_tw4, mrk_tw5, mrk_tw6, mrk_b1995, mrk_cont, mrk_model, mrk_class,
  spcl_len, bogie1, bogie2, bogie3, bogie1_lim, bogie2_lim, bogie3_lim, spcl_mass1, spcl_mass2, printlabel, brand,
  author, curb_wt, air_susp1, air_susp2, air_susp3, air_susp4, air_susp5, air_susp6,
  hidden FROM dbf.marka WHERE mrk_id > 0;
INSERT INTO owners (id, hidden, person, name, address, phone, inn, country, region, comments)
  SELECT o.id, o.hidden, o.person, o.name, o.address, o.phone, o.inn, o.country, o.region,
    (SELECT text FROM dbf.ownercomments c WHERE c.id = o.id) FROM dbf.owners o WHERE o.id > 0;
INSERT INTO permit (p_recid, p_organ, p_begin, p_end, p_no, p_code, ax1, ax2, ax3, ax4, ax5, ax6, ax7, ax8, ax9,
  p_full, type, kind, trip_num, a_curb_wt, t_curb_wt, issue_date) SELECT p_recid, p_organ, p_begin, p_end, p_no,
  p_code, ax1, ax2, ax3, ax4, ax5, ax6, ax7, ax8, ax9, p_full, type, kind, trip_num, a_curb_wt, t_curb_wt,
  issue_date FROM dbf.permit;
INSERT INTO regions (code, name) SELECT code, name FROM dbf.regions WHERE code > 0;
INSERT INTO route (route_id, route_len, route_name, hidden) SELECT route_id, route_len, route_name,
  hidden FROM dbf.route WHERE route_id > 0;
INSERT INTO route_obj (id, type, param1, param2) SELECT id, type, param1, param2 FROM dbf.route_obj;
INSERT INTO route_part (id, roadnorm, km, season) SELECT id, roadnorm, km, season FROM dbf.route_part;
INSERT INTO scales (id, sn, datestamp, certif, hidden) SELECT id, sn, datestamp, certif,
  hidden FROM dbf.scales WHERE id > 0;
INSERT INTO script (id, hash, datestamp, name, signed) SELECT id, hash, datestamp, name,
  signed FROM dbf.script WHERE id > 0;
INSERT INTO script_method (script_id, code, name) SELECT script_id, code, name FROM dbf.script_method;
INSERT INTO script_option (script_id, code, name) SELECT script_id, code, name FROM dbf.script_option;
INSERT INTO shift (s_id, s_begdate, s_enddate, s_begtime, s_endtime, s_oper, hash, random, end_cause, integrity,
  tm, tm_scl, tm_scl_d, tm_scl_s, n_ax_res, n_s_break, n_abn_term, n_measure, n_axis,
  n_scl_conn) SELECT DISTINCT s_id, s_begdate, s_enddate, s_begtime, s_endtime, s_oper, hash, random, end_cause,
  integrity, tm, tm_scl, tm_scl_d, tm_scl_s, n_ax_res, n_s_break, n_abn_term, n_measure, n_axis,
  n_scl_conn FROM dbf.shift WHERE s_id > 0;
INSERT OR IGNORE INTO slog (id, event, time_stamp, shift_id, user_id, details, hash, integrity)
  SELECT s.id, s.event, s.time_stamp, s.shift_id, s.user_id,
    (SELECT d.text FROM dbf.slog_details d WHERE d.id = s.id ORDER BY d.rowid DESC LIMIT 1), s.hash, s.integrity
  FROM dbf.slog s WHERE s.id > 0;
INSERT INTO tc (tc_id, tc_marka, tc_number, tc_ext_no, hidden) SELECT tc_id, tc_marka, tc_number, tc_ext_no,
  hidden FROM dbf.tc WHERE tc_id > 0;
INSERT INTO users (id, name, rights, hash) SELECT id, name, rights, hash FROM dbf.users WHERE id > 0;
DELETE FROM settings;
INSERT INTO settings (rlk_code) SELECT rlk_code FROM dbf.settings;

-- Maintenance of the journal database: compaction of dictionaries and the monthly unload.
-- Id selections never hold NULL, so that NOT IN over them means what it says.

### PROCEDURE compact_dictionaries 
-- Deletes hidden dictionary rows that nothing refers to any more, and every condition that
-- no journal row uses except the post's current one (mem.keep_condition). Vehicles go before
-- their models and conditions before their scales, so a row that loses its last reference
-- here goes in the same run.
DELETE FROM main.vehicle WHERE hidden = 1 AND id NOT IN (
  SELECT automobile_id FROM main.journal WHERE automobile_id IS NOT NULL
  UNION SELECT trailer_id FROM main.journal WHERE trailer_id IS NOT NULL);
DELETE FROM main.vehicle_model WHERE hidden = 1 AND id NOT IN (
  SELECT model_id FROM main.vehicle WHERE model_id IS NOT NULL);
DELETE FROM main.condition WHERE id NOT IN (
  SELECT condition_id FROM main.journal WHERE condition_id IS NOT NULL
  UNION SELECT id FROM mem.keep_condition WHERE id IS NOT NULL);
DELETE FROM main.scales WHERE hidden = 1 AND id NOT IN (
  SELECT scales FROM main.condition WHERE scales IS NOT NULL
  UNION SELECT scales1 FROM main.condition WHERE scales1 IS NOT NULL
  UNION SELECT scales2 FROM main.condition WHERE scales2 IS NOT NULL);
DELETE FROM main.route WHERE hidden = 1 AND id NOT IN (
  SELECT route_id FROM main.journal WHERE route_id IS NOT NULL);
DELETE FROM main.contractor WHERE hidden = 1 AND id NOT IN (
  SELECT owner_id FROM main.journal WHERE owner_id IS NOT NULL
  UNION SELECT freighter_id FROM main.journal WHERE freighter_id IS NOT NULL
  UNION SELECT consignee_id FROM main.journal WHERE consignee_id IS NOT NULL);
DELETE FROM main.driver WHERE hidden = 1 AND id NOT IN (
  SELECT driver_id FROM main.journal WHERE driver_id IS NOT NULL);
DELETE FROM main.cargo WHERE hidden = 1 AND id NOT IN (
  SELECT cargo_id FROM main.journal WHERE cargo_id IS NOT NULL);

### PROCEDURE database_unload 
-- Copies the journal rows of mem.journal_selected and the event-log rows of mem.slog_selected,
-- with every dictionary row they refer to, into the attached archive dst. The source is not
-- changed here: database_unload_remove deletes the copied rows once the archive is complete.
CREATE TABLE mem.assistant_selected (id INTEGER PRIMARY KEY);
CREATE TABLE mem.cargo_selected (id INTEGER PRIMARY KEY);
CREATE TABLE mem.condition_selected (id INTEGER PRIMARY KEY);
CREATE TABLE mem.country_selected (id INTEGER PRIMARY KEY);
CREATE TABLE mem.driver_selected (id INTEGER PRIMARY KEY);
CREATE TABLE mem.location_selected (id INTEGER PRIMARY KEY);
CREATE TABLE mem.vehicle_model_selected (id INTEGER PRIMARY KEY);
CREATE TABLE mem.measurement_selected (id INTEGER PRIMARY KEY);
CREATE TABLE mem.photo_selected (id INTEGER PRIMARY KEY);
CREATE TABLE mem.contractor_selected (id INTEGER PRIMARY KEY);
CREATE TABLE mem.region_selected (id INTEGER PRIMARY KEY);
CREATE TABLE mem.route_selected (id INTEGER PRIMARY KEY);
CREATE TABLE mem.scales_selected (id INTEGER PRIMARY KEY);
CREATE TABLE mem.script_selected (id INTEGER PRIMARY KEY);
CREATE TABLE mem.session_selected (id INTEGER PRIMARY KEY);
CREATE TABLE mem.vehicle_selected (id INTEGER PRIMARY KEY);

-- The references of the selected journal rows, read from the journal once: every selection
-- below scans this narrow memory table instead of joining the journal again. INSERT OR IGNORE
-- into the integer keys makes the values distinct.
CREATE TABLE mem.unload_journal AS
  SELECT j.automobile_id, j.trailer_id, j.session_id, j.route_id, j.owner_id, j.condition_id, j.freighter_id,
  j.driver_id, j.assistant_id, j.assistant2_id, j.consignee_id, j.cargo_id, j.script_id, j.measurement_id,
  j.measurement1_id, j.measurement2_id, j.photo1_id, j.photo2_id
  FROM mem.journal_selected s JOIN main.journal j ON j.id = s.id;

INSERT OR IGNORE INTO mem.assistant_selected (id)
  SELECT assistant_id FROM mem.unload_journal WHERE assistant_id IS NOT NULL
  UNION ALL SELECT assistant2_id FROM mem.unload_journal WHERE assistant2_id IS NOT NULL;
INSERT OR IGNORE INTO mem.cargo_selected (id) SELECT cargo_id FROM mem.unload_journal WHERE cargo_id IS NOT NULL;
INSERT OR IGNORE INTO mem.condition_selected (id)
  SELECT condition_id FROM mem.unload_journal WHERE condition_id IS NOT NULL;
INSERT OR IGNORE INTO mem.driver_selected (id) SELECT driver_id FROM mem.unload_journal WHERE driver_id IS NOT NULL;
INSERT OR IGNORE INTO mem.location_selected (id)
  SELECT location FROM main.condition WHERE location IS NOT NULL AND id IN (SELECT id FROM mem.condition_selected);
INSERT OR IGNORE INTO mem.vehicle_selected (id)
  SELECT automobile_id FROM mem.unload_journal WHERE automobile_id IS NOT NULL
  UNION ALL SELECT trailer_id FROM mem.unload_journal WHERE trailer_id IS NOT NULL;
INSERT OR IGNORE INTO mem.vehicle_model_selected (id)
  SELECT model_id FROM main.vehicle WHERE model_id IS NOT NULL AND id IN (SELECT id FROM mem.vehicle_selected);
INSERT OR IGNORE INTO mem.measurement_selected (id)
  SELECT measurement1_id FROM mem.unload_journal WHERE measurement1_id IS NOT NULL
  UNION ALL SELECT measurement2_id FROM mem.unload_journal WHERE measurement2_id IS NOT NULL
  UNION ALL SELECT measurement_id FROM mem.unload_journal WHERE measurement_id IS NOT NULL;
INSERT OR IGNORE INTO mem.photo_selected (id)
  SELECT photo1_id FROM mem.unload_journal WHERE photo1_id IS NOT NULL
  UNION ALL SELECT photo2_id FROM mem.unload_journal WHERE photo2_id IS NOT NULL;
INSERT OR IGNORE INTO mem.contractor_selected (id)
  SELECT owner_id FROM mem.unload_journal WHERE owner_id IS NOT NULL
  UNION ALL SELECT freighter_id FROM mem.unload_journal WHERE freighter_id IS NOT NULL
  UNION ALL SELECT consignee_id FROM mem.unload_journal WHERE consignee_id IS NOT NULL;
INSERT OR IGNORE INTO mem.country_selected (id)
  SELECT country FROM main.contractor WHERE country IS NOT NULL AND id IN (SELECT id FROM mem.contractor_selected);
INSERT OR IGNORE INTO mem.region_selected (id)
  SELECT region FROM main.contractor WHERE region IS NOT NULL AND id IN (SELECT id FROM mem.contractor_selected);
INSERT OR IGNORE INTO mem.route_selected (id) SELECT route_id FROM mem.unload_journal WHERE route_id IS NOT NULL;
INSERT OR IGNORE INTO mem.scales_selected (id)
  SELECT scales FROM main.condition WHERE scales IS NOT NULL AND id IN (SELECT id FROM mem.condition_selected)
  UNION SELECT scales1 FROM main.condition WHERE scales1 IS NOT NULL AND id IN (SELECT id FROM mem.condition_selected)
  UNION SELECT scales2 FROM main.condition WHERE scales2 IS NOT NULL AND id IN (SELECT id FROM mem.condition_selected);
INSERT OR IGNORE INTO mem.script_selected (id) SELECT script_id FROM mem.unload_journal WHERE script_id IS NOT NULL;
INSERT OR IGNORE INTO mem.session_selected (id)
  SELECT session_id FROM mem.unload_journal WHERE session_id IS NOT NULL
  UNION SELECT session_id FROM main.slog WHERE session_id IS NOT NULL AND id IN (SELECT id FROM mem.slog_selected);
DROP TABLE mem.unload_journal;

DELETE FROM dst.settings;
INSERT INTO dst.settings (rlk_code) SELECT rlk_code FROM main.settings;
INSERT INTO dst.journal_variable (code, name) SELECT code, name FROM main.journal_variable;
INSERT INTO dst.assistant (id, name)
  SELECT id, name FROM main.assistant WHERE id IN (SELECT id FROM mem.assistant_selected);
INSERT INTO dst.cargo (id, name, kind, category, weight, gabarit_width, gabarit_height, gabarit_length, hidden)
  SELECT id, name, kind, category, weight, gabarit_width, gabarit_height, gabarit_length, hidden
  FROM main.cargo WHERE id IN (SELECT id FROM mem.cargo_selected);
INSERT INTO dst.condition (id, scales, scales1, scales2, location)
  SELECT id, scales, scales1, scales2, location FROM main.condition WHERE id IN (SELECT id FROM mem.condition_selected);
INSERT INTO dst.country (code, name)
  SELECT code, name FROM main.country WHERE code IN (SELECT id FROM mem.country_selected);
INSERT INTO dst.driver (id, hidden, birthday, address, name, license, passport, phone, job)
  SELECT id, hidden, birthday, address, name, license, passport, phone, job
  FROM main.driver WHERE id IN (SELECT id FROM mem.driver_selected);
INSERT INTO dst.journal (id, vtype, type, time_stamp, automobile_id, trailer_id, session_id, route_id, actions_id,
  hitch, axle_count, violation_id, violation_score, direction, owner_id, bridge, condition_id, freighter_id,
  driver_id, assistant_id, assistant2_id, law_id, respondent, compensation, trans_area_id, consignee_id, cargo_id,
  script_id, comments, escort, violations, gabarit_width, gabarit_height, gabarit_length, measurement_id,
  measurement1_id, measurement2_id, photo1_id, photo2_id, permit_in, permit_out, calculations, docs)
  SELECT id, vtype, type, time_stamp, automobile_id, trailer_id, session_id, route_id, actions_id,
  hitch, axle_count, violation_id, violation_score, direction, owner_id, bridge, condition_id, freighter_id,
  driver_id, assistant_id, assistant2_id, law_id, respondent, compensation, trans_area_id, consignee_id, cargo_id,
  script_id, comments, escort, violations, gabarit_width, gabarit_height, gabarit_length, measurement_id,
  measurement1_id, measurement2_id, photo1_id, photo2_id, permit_in, permit_out, calculations, docs
  FROM main.journal WHERE id IN (SELECT id FROM mem.journal_selected);
INSERT INTO dst.location (id, name)
  SELECT id, name FROM main.location WHERE id IN (SELECT id FROM mem.location_selected);
INSERT INTO dst.vehicle_model (id, modify_date, vin, vtype, axle_count, weight, before1995, container, name,
  class_id, special_length, special_mass1, special_mass2, print_label, brand, author, curb_weight, axles,
  axle_groups, spacing, hidden)
  SELECT id, modify_date, vin, vtype, axle_count, weight, before1995, container, name,
  class_id, special_length, special_mass1, special_mass2, print_label, brand, author, curb_weight, axles,
  axle_groups, spacing, hidden
  FROM main.vehicle_model WHERE id IN (SELECT id FROM mem.vehicle_model_selected);
INSERT INTO dst.measurement (id, time_stamp, type, total_weight, total_error, speed, axle_time, axle_weight,
  axle_spacing, axle_before_time, axle_scales_time, axle_error)
  SELECT id, time_stamp, type, total_weight, total_error, speed, axle_time, axle_weight,
  axle_spacing, axle_before_time, axle_scales_time, axle_error
  FROM main.measurement WHERE id IN (SELECT id FROM mem.measurement_selected);
INSERT INTO dst.contractor (id, hidden, person, name, address, phone, inn, country, region, comments)
  SELECT id, hidden, person, name, address, phone, inn, country, region, comments
  FROM main.contractor WHERE id IN (SELECT id FROM mem.contractor_selected);
INSERT INTO dst.photo (id, time_stamp, code, image)
  SELECT id, time_stamp, code, image FROM main.photo WHERE id IN (SELECT id FROM mem.photo_selected);
INSERT INTO dst.region (code, name)
  SELECT code, name FROM main.region WHERE code IN (SELECT id FROM mem.region_selected);
INSERT INTO dst.route (id, km, name, parts, objects, hidden)
  SELECT id, km, name, parts, objects, hidden FROM main.route WHERE id IN (SELECT id FROM mem.route_selected);
INSERT INTO dst.scales (id, name, sn, calibr_date, calibr_certif, hidden)
  SELECT id, name, sn, calibr_date, calibr_certif, hidden FROM main.scales WHERE id IN (SELECT id FROM mem.scales_selected);
INSERT INTO dst.script (id, hash, date_stamp, name, signed, script)
  SELECT id, hash, date_stamp, name, signed, script FROM main.script WHERE id IN (SELECT id FROM mem.script_selected);
INSERT INTO dst.script_method (script_id, code, name)
  SELECT script_id, code, name FROM main.script_method WHERE script_id IN (SELECT id FROM mem.script_selected);
INSERT INTO dst.session (id, begin_time, end_time, user_id, hash, random, end_cause, time_total, time_scales,
  time_scales_dyn, time_scales_stat, cnt_axle_cancel, cnt_break, cnt_crash, cnt_measurement, cnt_axle,
  cnt_scales_conn)
  SELECT id, begin_time, end_time, user_id, hash, random, end_cause, time_total, time_scales,
  time_scales_dyn, time_scales_stat, cnt_axle_cancel, cnt_break, cnt_crash, cnt_measurement, cnt_axle,
  cnt_scales_conn
  FROM main.session WHERE id IN (SELECT id FROM mem.session_selected);
INSERT INTO dst.slog (id, event_id, time_stamp, session_id, user_id, details, hash)
  SELECT id, event_id, time_stamp, session_id, user_id, details, hash
  FROM main.slog WHERE id IN (SELECT id FROM mem.slog_selected);
INSERT INTO dst.vehicle (id, model_id, reg_number, ext_number, hidden)
  SELECT id, model_id, reg_number, ext_number, hidden FROM main.vehicle WHERE id IN (SELECT id FROM mem.vehicle_selected);
DELETE FROM dst.user;
INSERT INTO dst.user (id, name, role_id, hash) SELECT id, name, role_id, hash FROM main.user;

### PROCEDURE database_unload_remove 
-- Deletes from the source the rows that database_unload copied: the journal and event-log
-- rows and the measurements and photos of those journal rows. Dictionary rows stay.
DELETE FROM main.journal WHERE id IN (SELECT id FROM mem.journal_selected);
DELETE FROM main.slog WHERE id IN (SELECT id FROM mem.slog_selected);
DELETE FROM main.measurement WHERE id IN (SELECT id FROM mem.measurement_selected);
DELETE FROM main.photo WHERE id IN (SELECT id FROM mem.photo_selected);
