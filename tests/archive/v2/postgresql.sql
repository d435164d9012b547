--
-- PostgreSQL database dump
--


-- Dumped from database version 15.18 (Debian 15.18-0+deb12u1)
-- Dumped by pg_dump version 15.18 (Debian 15.18-0+deb12u1)

SET statement_timeout = 0;
SET lock_timeout = 0;
SET idle_in_transaction_session_timeout = 0;
SET client_encoding = 'UTF8';
SET standard_conforming_strings = on;
SELECT pg_catalog.set_config('search_path', '', false);
SET check_function_bodies = false;
SET xmloption = content;
SET client_min_messages = warning;
SET row_security = off;

SET default_tablespace = '';

SET default_table_access_method = heap;

--
-- Name: audit; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.audit (
    id bigint NOT NULL,
    at text NOT NULL,
    who text NOT NULL,
    action text NOT NULL,
    result_id bigint NOT NULL,
    detail text NOT NULL
);


--
-- Name: audit_id_seq; Type: SEQUENCE; Schema: public; Owner: -
--

CREATE SEQUENCE public.audit_id_seq
    START WITH 1
    INCREMENT BY 1
    NO MINVALUE
    NO MAXVALUE
    CACHE 1;


--
-- Name: audit_id_seq; Type: SEQUENCE OWNED BY; Schema: public; Owner: -
--

ALTER SEQUENCE public.audit_id_seq OWNED BY public.audit.id;


--
-- Name: results; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.results (
    id bigint NOT NULL,
    sha256 text NOT NULL,
    raw bytea NOT NULL,
    name text NOT NULL,
    machine text NOT NULL,
    program text NOT NULL,
    notes text NOT NULL,
    style text NOT NULL,
    median_ms double precision,
    counted_rounds integer NOT NULL,
    binary_sha256 text NOT NULL,
    release_version text NOT NULL,
    added_at text NOT NULL,
    machine_folded text DEFAULT ''::text NOT NULL,
    cpu_vendor text DEFAULT ''::text NOT NULL,
    cpu_family integer,
    cpu_model integer,
    cpu_stepping integer,
    cpu_microcode text DEFAULT ''::text NOT NULL,
    cpu_name text DEFAULT ''::text NOT NULL,
    system text DEFAULT ''::text NOT NULL,
    toolchain text DEFAULT ''::text NOT NULL,
    uploaded_by text DEFAULT ''::text NOT NULL,
    hidden integer DEFAULT 0 NOT NULL
);


--
-- Name: results_id_seq; Type: SEQUENCE; Schema: public; Owner: -
--

CREATE SEQUENCE public.results_id_seq
    START WITH 1
    INCREMENT BY 1
    NO MINVALUE
    NO MAXVALUE
    CACHE 1;


--
-- Name: results_id_seq; Type: SEQUENCE OWNED BY; Schema: public; Owner: -
--

ALTER SEQUENCE public.results_id_seq OWNED BY public.results.id;


--
-- Name: schema_version; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.schema_version (
    version integer NOT NULL
);


--
-- Name: tokens; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.tokens (
    id bigint NOT NULL,
    name text NOT NULL,
    hash text NOT NULL,
    revoked integer NOT NULL,
    added_at text NOT NULL,
    scope text DEFAULT 'upload'::text NOT NULL,
    expires_at text DEFAULT ''::text NOT NULL
);


--
-- Name: tokens_id_seq; Type: SEQUENCE; Schema: public; Owner: -
--

CREATE SEQUENCE public.tokens_id_seq
    START WITH 1
    INCREMENT BY 1
    NO MINVALUE
    NO MAXVALUE
    CACHE 1;


--
-- Name: tokens_id_seq; Type: SEQUENCE OWNED BY; Schema: public; Owner: -
--

ALTER SEQUENCE public.tokens_id_seq OWNED BY public.tokens.id;


--
-- Name: audit id; Type: DEFAULT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.audit ALTER COLUMN id SET DEFAULT nextval('public.audit_id_seq'::regclass);


--
-- Name: results id; Type: DEFAULT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.results ALTER COLUMN id SET DEFAULT nextval('public.results_id_seq'::regclass);


--
-- Name: tokens id; Type: DEFAULT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.tokens ALTER COLUMN id SET DEFAULT nextval('public.tokens_id_seq'::regclass);


--
-- Data for Name: audit; Type: TABLE DATA; Schema: public; Owner: -
--

COPY public.audit (id, at, who, action, result_id, detail) FROM stdin;
\.


--
-- Data for Name: results; Type: TABLE DATA; Schema: public; Owner: -
--

COPY public.results (id, sha256, raw, name, machine, program, notes, style, median_ms, counted_rounds, binary_sha256, release_version, added_at, machine_folded, cpu_vendor, cpu_family, cpu_model, cpu_stepping, cpu_microcode, cpu_name, system, toolchain, uploaded_by, hidden) FROM stdin;
1	157fc1a2e49ec486c03fbd8cf92fda7761fd0906efa59ae5448a285b14ff5eef	\\x5374617274202e2e2e2e202031303a35323a33332e3439350d0a312e202031303a35323a33352e37370d0a322e202031303a35323a33362e3634300d0a332e202031303a35323a33382e3133360d0a342e202031303a35323a33392e3633340d0a352e202031303a35323a34312e3132330d0a362e202031303a35323a34322e3634390d0a372e202031303a35323a34342e3133350d0a382e202031303a35323a34352e3633310d0a392e202031303a35323a34372e3133320d0a31302e202031303a35323a34382e3739360d0a31312e202031303a35323a35302e3530340d0a31322e202031303a35323a35322e3234310d0a31332e202031303a35323a35332e3838300d0a31342e202031303a35323a35352e3339340d0a31352e202031303a35323a35362e3930340d0a31362e202031303a35323a35382e3431380d0a31372e202031303a35323a35392e3932350d0a31382e202031303a35333a312e3437350d0a31392e202031303a35333a332e35340d0a32302e202031303a35333a342e3632320d0a456e642e2e202031303a35333a342e3632320d0a	rvtext32.txt	lab rvtext32.txt	rvtext32		plain	1520	20			2027-01-04T15:57:58Z	lab rvtext32.txt	AuthenticAMD	25	1	1	0x1000065	AMD EPYC				0
2	8d77143b1df0d0a1850621228fcafa34e2ea8b7c9b03383b21847de1f3a84dfb	\\x5374617274202e2e2e2e202031313a34313a32372e3137340d0a312e202031313a34313a33372e3937340d0a322e202031313a34313a34392e3236340d0a332e202031313a34323a302e34360d0a342e202031313a34323a31302e3930360d0a352e202031313a34323a32312e3834320d0a362e202031313a34323a33322e3732350d0a372e202031313a34323a34332e3531380d0a382e202031313a34323a35342e3438380d0a392e202031313a34333a352e3630380d0a31302e202031313a34333a31362e3630320d0a31312e202031313a34333a32372e3630350d0a31322e202031313a34333a33382e3338340d0a31332e202031313a34333a34392e3131350d0a31342e202031313a34333a35392e3835350d0a31352e202031313a34343a31302e3537370d0a31362e202031313a34343a32312e3331300d0a31372e202031313a34343a33322e33360d0a31382e202031313a34343a34322e3736360d0a31392e202031313a34343a35332e3531300d0a32302e202031313a34353a342e3235300d0a456e642e2e202031313a34353a342e3235300d0a	rvtext32mem.txt	lab rvtext32mem.txt	rvtext32mem		plain	10787.5	20			2027-01-04T15:57:58Z	lab rvtext32mem.txt	AuthenticAMD	25	1	1	0x1000065	AMD EPYC (family 25 model 1 stepping 1)				0
3	732627aa0ae8e48fb4556bcf8301acf686b85abedb2565675325d3f2f7de3f91	\\x5374617274202e2e2e2e202031313a34353a30342e32350d0a30312e202031313a34353a31342e39380d0a30322e202031313a34353a32352e37300d0a30332e202031313a34353a33362e34310d0a30342e202031313a34353a34372e31340d0a30352e202031313a34353a35372e39370d0a30362e202031313a34363a30382e38310d0a30372e202031313a34363a31392e36320d0a30382e202031313a34363a33302e33350d0a30392e202031313a34363a34312e30340d0a31302e202031313a34363a35312e37340d0a31312e202031313a34373a30322e34360d0a31322e202031313a34373a31332e31360d0a31332e202031313a34373a32342e30370d0a31342e202031313a34373a33352e34300d0a31352e202031313a34373a34362e32330d0a31362e202031313a34373a35372e31380d0a31372e202031313a34383a30382e33320d0a31382e202031313a34383a31392e38390d0a31392e202031313a34383a33302e38390d0a32302e202031313a34383a34322e30330d0a456e642e2e202031313a34383a34322e30330d0a	rvtext16.txt	lab rvtext16.txt	rvtext16		padded	10820	20			2027-01-04T15:57:58Z	lab rvtext16.txt		\N	\N	\N		AMD EPYC				0
4	e0f8ad2c580fc27a78bac886c75ab6409476e689e831950e010b36434cf41eff	\\x4e6f746564206265666f7265207468652072756e2e0d0a5374617274202e2e2e2e202031303a35323a33332e3439350d0a312e202031303a35323a33352e37370d0a322e202031303a35323a33362e3634300d0a332e202031303a35323a33382e3133360d0a342e202031303a35323a33392e3633340d0a352e202031303a35323a34312e3132330d0a362e202031303a35323a34322e3634390d0a372e202031303a35323a34342e3133350d0a382e202031303a35323a34352e3633310d0a392e202031303a35323a34372e3133320d0a31302e202031303a35323a34382e3739360d0a31312e202031303a35323a35302e3530340d0a31322e202031303a35323a35322e3234310d0a31332e202031303a35323a35332e3838300d0a31342e202031303a35323a35352e3339340d0a31352e202031303a35323a35362e3930340d0a31362e202031303a35323a35382e3431380d0a31372e202031303a35323a35392e3932350d0a31382e202031303a35333a312e3437350d0a31392e202031303a35333a332e35340d0a32302e202031303a35333a342e3632320d0a456e642e2e202031303a35333a342e3632320d0a	noted.txt	lab noted.txt	noted		plain	1520	20			2027-01-04T15:57:58Z	lab noted.txt	GenuineIntel	6	158	10		Intel(R) Core(TM)  i7-8700 CPU				0
\.


--
-- Data for Name: schema_version; Type: TABLE DATA; Schema: public; Owner: -
--

COPY public.schema_version (version) FROM stdin;
2
\.


--
-- Data for Name: tokens; Type: TABLE DATA; Schema: public; Owner: -
--

COPY public.tokens (id, name, hash, revoked, added_at, scope, expires_at) FROM stdin;
\.


--
-- Name: audit_id_seq; Type: SEQUENCE SET; Schema: public; Owner: -
--

SELECT pg_catalog.setval('public.audit_id_seq', 1, false);


--
-- Name: results_id_seq; Type: SEQUENCE SET; Schema: public; Owner: -
--

SELECT pg_catalog.setval('public.results_id_seq', 4, true);


--
-- Name: tokens_id_seq; Type: SEQUENCE SET; Schema: public; Owner: -
--

SELECT pg_catalog.setval('public.tokens_id_seq', 1, false);


--
-- Name: audit audit_pkey; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.audit
    ADD CONSTRAINT audit_pkey PRIMARY KEY (id);


--
-- Name: results results_pkey; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.results
    ADD CONSTRAINT results_pkey PRIMARY KEY (id);


--
-- Name: results results_sha256_key; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.results
    ADD CONSTRAINT results_sha256_key UNIQUE (sha256);


--
-- Name: tokens tokens_name_key; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.tokens
    ADD CONSTRAINT tokens_name_key UNIQUE (name);


--
-- Name: tokens tokens_pkey; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.tokens
    ADD CONSTRAINT tokens_pkey PRIMARY KEY (id);


--
-- Name: results_cpu; Type: INDEX; Schema: public; Owner: -
--

CREATE INDEX results_cpu ON public.results USING btree (cpu_name, id);


--
-- Name: results_listing; Type: INDEX; Schema: public; Owner: -
--

CREATE INDEX results_listing ON public.results USING btree (hidden, program, cpu_name, machine_folded);


--
-- Name: results_processors; Type: INDEX; Schema: public; Owner: -
--

CREATE INDEX results_processors ON public.results USING btree (hidden, cpu_name, cpu_vendor, cpu_family, cpu_model, cpu_stepping, cpu_microcode);


--
-- Name: results_program; Type: INDEX; Schema: public; Owner: -
--

CREATE INDEX results_program ON public.results USING btree (program, id);


--
-- PostgreSQL database dump complete
--


